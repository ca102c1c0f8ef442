// SPDX-License-Identifier: MIT
// Replies that tell their own length (FC12, FC17, FC24, FC43) on every serial
// framing: read to their real end, exceptions unchanged, lying lengths caught.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "SerialTestHelpers.h"
#include "support/PtyFakeSlave.h"
#include "support/PtyPair.h"
#include "support/TraceLog.h"
#include <kelvane/serial/MbusAsciiMasterProtocol.h>
#include <kelvane/serial/MbusElamMasterProtocol.h>
#include <kelvane/serial/MbusRtuMasterProtocol.h>

namespace {

// Checks that replies which carry their own length are read to their exact end on RTU, Elam and
// ASCII framing. A Wire describes one framing; the fixture builds the matching master from it and
// frames a PDU with its address, so one test body serves all three. A fake slave on a
// pseudo-terminal plays back prepared replies in order, and the parameterised tests run further
// exchanges on the same port, where a misread length would show. SetUp() only builds the master,
// so a test must call open() first. Two plain tests at the end cover one framing each.
struct Wire {
    const char* name;
    int slave;
    const char* address; // the address field as it travels
    bool ascii;
    bool elam;
    const char* registerReply; // to a read of one register (16-bit byte count on extended addresses)
};

// GoogleTest finds this overload through the namespace of Wire and prints the name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const Wire& wire, std::ostream* out)
{
    *out << wire.name;
}

class SelfSizedReplyTest : public ::testing::TestWithParam<Wire> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.ok());
        const Wire& wire = GetParam();
        // A wire with neither flag set is plain RTU.
        if (wire.ascii)
            master = std::make_unique<MbusAsciiMasterProtocol>();
        else if (wire.elam)
            master = std::make_unique<MbusElamMasterProtocol>();
        else
            master = std::make_unique<MbusRtuMasterProtocol>();
        // The master keeps a pointer to the trace and reports to it from here on, so the trace has
        // to live as long as the master uses it.
        master->setTraceFunction(TraceLog::record, &trace);
    }

    // A generous reply time-out: a loaded machine may be slow to answer. Tests
    // that expect a time-out set a short one.
    void open(int replyTimeoutMs = 2000)
    {
        ASSERT_EQ(Success, master->setReplyTimeout(replyTimeoutMs));
        ASSERT_EQ(Success, master->openPort(pty.path(), 19200, 8, 1, 0));
    }

    // The frame of this wire for the PDU in hex (function code first).
    std::vector<uint8_t> frame(const std::string& pdu) const
    {
        // For the Elam wire, frame("11") starts from "F8 34 11". Elam frames end with the same
        // check sequence as RTU ones, so both use rtuFrame().
        const std::string hex = std::string(GetParam().address) + " " + pdu;
        return GetParam().ascii ? asciiFrame(hex) : rtuFrame(hex);
    }

    int slave() const { return GetParam().slave; }

    // The master is declared last and so destroyed first, while the terminal and the trace it uses
    // still exist.
    PtyPair pty;
    TraceLog trace;
    std::unique_ptr<MbusSerialClientBase> master;
};

// The byte count 05 covers the five bytes after it.
const char* const SlaveIdReply = "11 05 4B 54 2D 31 FF";
// No total length is given: the 03 in seventh place counts the objects, and each has an id, a
// length and its text, here "ABC", "KT" and "1.0". The end is found by going from object to
// object.
const char* const DeviceIdReply = "2B 0E 01 01 00 00 03 00 03 41 42 43 01 02 4B 54 02 03 31 2E 30";
// The byte count 08 covers status 0000, event count 0005, message count 000A and two event bytes.
const char* const EventLogReply = "0C 08 00 00 00 05 00 0A 20 00";
// The byte count has two bytes here: 0006 covers the register count 0002 and two registers of two
// bytes each.
const char* const FifoReply = "18 00 06 00 02 01 02 03 04";

TEST_P(SelfSizedReplyTest, RepliesAreReadToTheirOwnEnd)
{
    // Each reply is followed by a fixed-size one: a byte too many or too few
    // taken from the line would spoil the next exchange.
    const char* const replies[] = {SlaveIdReply, DeviceIdReply, EventLogReply, FifoReply, GetParam().registerReply};
    // Kept whole, since the trace is compared with them later.
    std::vector<std::vector<uint8_t>> frames;
    for (const char* reply : replies)
        frames.push_back(frame(reply));
    PtyFakeSlave fake(pty, PtyFakeSlave::sequence(frames));
    open();

    uint8_t id[16] = {};
    int idLen = 0;
    ASSERT_EQ(Success, master->reportSlaveId(slave(), id, 16, &idLen));
    EXPECT_EQ("4B 54 2D 31 FF", toHex(id, static_cast<size_t>(idLen)));
    EXPECT_EQ(toHex(frames[0]), trace.joined(MbusTraceReceived));

    // The trace joins everything received, so the first reply is dropped before the second one is
    // compared.
    trace.entries.clear();
    MbusDeviceIdObject objects[4] = {};
    int count = 0;
    ASSERT_EQ(Success, master->readDeviceIdentification(slave(), MbusDeviceIdBasic, 0, objects, 4, &count));
    ASSERT_EQ(3, count);
    EXPECT_STREQ("ABC", objects[0].value);
    EXPECT_STREQ("KT", objects[1].value);
    EXPECT_STREQ("1.0", objects[2].value);
    EXPECT_EQ(toHex(frames[1]), trace.joined(MbusTraceReceived));

    int status = -1;
    int events = -1;
    int messages = -1;
    uint8_t eventBytes[8] = {};
    int eventLen = 0;
    ASSERT_EQ(Success, master->getCommEventLog(slave(), &status, &events, &messages, eventBytes, 8, &eventLen));
    EXPECT_EQ(0, status);
    EXPECT_EQ(5, events);
    EXPECT_EQ(10, messages);
    EXPECT_EQ("20 00", toHex(eventBytes, static_cast<size_t>(eventLen)));

    int16_t fifo[31] = {};
    int fifoCount = 0;
    // The pointer address travels as one less than the reference: 0x1234 goes out as 12 33, as the
    // request check below shows.
    ASSERT_EQ(Success, master->readFifoQueue(slave(), 0x1234, fifo, 31, &fifoCount));
    ASSERT_EQ(2, fifoCount);
    EXPECT_EQ(0x0102, fifo[0]);
    EXPECT_EQ(0x0304, fifo[1]);

    int16_t value = 0;
    ASSERT_EQ(Success, master->readHoldingRegisters(slave(), 1, &value, 1));
    EXPECT_EQ(0x1234, value);

    // Exactly five requests for five calls: each reply was accepted at the first attempt.
    ASSERT_EQ(5u, fake.requestCount());
    const std::vector<std::vector<uint8_t>> requests = fake.requests();
    EXPECT_EQ(toHex(frame("11")), toHex(requests[0]));
    EXPECT_EQ(toHex(frame("2B 0E 01 00")), toHex(requests[1]));
    EXPECT_EQ(toHex(frame("0C")), toHex(requests[2]));
    EXPECT_EQ(toHex(frame("18 12 33")), toHex(requests[3]));
    EXPECT_EQ(5u, master->getSuccessCount());
}

TEST_P(SelfSizedReplyTest, ExceptionRepliesEndWithTheirHead)
{
    // 91 and AB are functions 11 and 2B with the high bit set. One exception code follows and no
    // length, so a reader looking for a byte count would run into the check sequence. The register
    // read at the end shows that the line was left at the right place.
    PtyFakeSlave fake(pty, PtyFakeSlave::sequence({frame("91 01"), frame("AB 02"), frame(GetParam().registerReply)}));
    open();
    uint8_t id[16] = {};
    int idLen = 0;
    EXPECT_EQ(IllegalFunctionResponse, master->reportSlaveId(slave(), id, 16, &idLen));
    MbusDeviceIdObject objects[2] = {};
    int count = 0;
    EXPECT_EQ(IllegalDataAddressResponse,
        master->readDeviceIdentification(slave(), MbusDeviceIdIndividual, 5, objects, 2, &count));
    int16_t value = 0;
    EXPECT_EQ(Success, master->readHoldingRegisters(slave(), 1, &value, 1));
    EXPECT_EQ(0x1234, value);
}

TEST_P(SelfSizedReplyTest, LyingLengthsFailAndTheLineRecovers)
{
    struct Case {
        const char* name;
        const char* request; // function code and data
        const char* reply;
        MbusResult expected;
    };
    // On RTU the count 09 asks for nine data and two check bytes, but only seven bytes come, so
    // the wait runs out. With the count 02, 4B 54 is the data and 2D 31 is taken as the check
    // sequence, which does not match.
    const Case cases[] = {
        // Waits for bytes that never come.
        {"byte count too large", "11", "11 09 4B 54 2D 31 FF", ReplyTimeout},
        {"object length too large", "2B 0E 01 00", "2B 0E 01 01 00 00 02 00 03 41 42 43 01 40 4B 54", ReplyTimeout},
        {"FIFO byte count too large", "18 00 01", "18 00 20 00 02 01 02 03 04", ReplyTimeout},
        // Ends early: the check sequence is taken from the data.
        {"byte count too small", "11", "11 02 4B 54 2D 31 FF", ChecksumError},
        {"object count too small", "2B 0E 01 00", "2B 0E 01 01 00 00 01 00 03 41 42 43 01 02 4B 54", ChecksumError},
    };
    // Short, because three of the cases have to wait it out. The port stays open for all five, so
    // bytes left over from one case would also disturb the next.
    open(300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new slave for each case starts its request count at zero, so the count of 2 below
        // stands for this case alone.
        PtyFakeSlave fake(pty, PtyFakeSlave::sequence({frame(c.reply), frame(SlaveIdReply)}));
        const std::vector<uint8_t> request = hexBytes(c.request);
        uint8_t reply[252] = {};
        // Goes in as the room in the buffer and comes back as the length of the reply, 0 after a
        // failure. It therefore has to be set again before the next call.
        size_t replyLen = sizeof reply;
        // The first byte of the request is the function code and the rest its data; for "11" the
        // data length is 0.
        EXPECT_EQ(c.expected,
            master->customFunction(slave(), request[0], request.data() + 1, request.size() - 1, reply, &replyLen));
        EXPECT_EQ(0u, replyLen);
        // What is left of the lying reply is thrown away before the next request.
        replyLen = sizeof reply;
        ASSERT_EQ(Success, master->customFunction(slave(), 0x11, nullptr, 0, reply, &replyLen));
        // The caller gets what follows the function code, with the byte count 05 still in front.
        EXPECT_EQ("05 4B 54 2D 31 FF", toHex(reply, replyLen));
        ASSERT_EQ(2u, fake.requestCount());
        EXPECT_EQ(toHex(frame(c.request)), toHex(fake.requests()[0]));
    }
}

TEST_P(SelfSizedReplyTest, ASmallBufferTakesTheHeadOfAReplyCheckedWhole)
{
    // As over TCP: the reply is read to its own end and its check sequence
    // checked, then the caller gets what its buffer takes.
    std::vector<uint8_t> spoiled = frame(SlaveIdReply);
    // Changes the last data byte, FF. In RTU and Elam it stands before two check bytes, so third
    // from the end. In ASCII its first digit is sixth from the end, ahead of the second digit, two
    // LRC digits, CR and LF.
    spoiled[spoiled.size() - (GetParam().ascii ? 6 : 3)] ^= 0x03; // "F" to "E" in ASCII
    PtyFakeSlave fake(pty, PtyFakeSlave::sequence({frame(SlaveIdReply), spoiled}));
    open();
    uint8_t reply[3] = {};
    size_t replyLen = sizeof reply;
    ASSERT_EQ(Success, master->customFunction(slave(), 0x11, nullptr, 0, reply, &replyLen));
    // Three of the six bytes fit, and the short buffer is no error. The spoiled byte of the next
    // reply lies beyond these three, so the ChecksumError there shows that the part not handed
    // over is checked too.
    EXPECT_EQ("05 4B 54", toHex(reply, replyLen));
    replyLen = sizeof reply;
    EXPECT_EQ(ChecksumError, master->customFunction(slave(), 0x11, nullptr, 0, reply, &replyLen));
    EXPECT_EQ(0u, replyLen);
}

// Slave 300 needs the two address bytes F8 34, and its register reply has the byte count 00 02
// where the others have 02. The names become part of the test names, so they must differ and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Framings, SelfSizedReplyTest,
    ::testing::Values(Wire{"rtu", 1, "01", false, false, "03 02 12 34"},
        Wire{"elam", 300, "F8 34", false, true, "03 00 02 12 34"}, Wire{"ascii", 1, "01", true, false, "03 02 12 34"}),
    [](const ::testing::TestParamInfo<Wire>& info) { return std::string(info.param.name); });

TEST(SelfSizedAsciiReplyTest, AByteCountThatIsNoDigitPairIsAnInvalidFrame)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    std::vector<uint8_t> broken = asciiFrame("01 11 05 4B 54 2D 31 FF");
    // Index 0 is the colon, 1 to 4 are the digits of 01 and 11, so index 5 is the first digit of
    // the byte count: "05" becomes "G5".
    broken[5] = 'G';
    PtyFakeSlave fake(pty, PtyFakeSlave::always(broken));
    MbusAsciiMasterProtocol master;
    ASSERT_EQ(Success, master.setReplyTimeout(2000));
    ASSERT_EQ(Success, master.openPort(pty.path(), 19200, 7, 1, 2));
    uint8_t id[16] = {};
    int idLen = 0;
    EXPECT_EQ(InvalidFrame, master.reportSlaveId(1, id, 16, &idLen));
}

TEST(SelfSizedRtuReplyTest, GlitchBytesAheadOfTheReplyAreSkipped)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    // Two stray bytes ahead of a good frame. The trace has to show them as discarded and the frame
    // alone as received.
    std::vector<uint8_t> reply = hexBytes("00 FF");
    const std::vector<uint8_t> good = rtuFrame("01 11 05 4B 54 2D 31 FF");
    reply.insert(reply.end(), good.begin(), good.end());
    PtyFakeSlave fake(pty, PtyFakeSlave::always(reply));
    MbusRtuMasterProtocol master;
    TraceLog trace;
    master.setTraceFunction(TraceLog::record, &trace);
    ASSERT_EQ(Success, master.setReplyTimeout(2000));
    ASSERT_EQ(Success, master.openPort(pty.path(), 19200, 8, 1, 0));
    uint8_t id[16] = {};
    int idLen = 0;
    ASSERT_EQ(Success, master.reportSlaveId(1, id, 16, &idLen));
    EXPECT_EQ(5, idLen);
    EXPECT_EQ("00 FF", trace.joined(MbusTraceDiscarded));
    EXPECT_EQ(toHex(good), trace.joined(MbusTraceReceived));
}

} // namespace
