// SPDX-License-Identifier: MIT
#include <kelvane/serial/MbusRtuMasterProtocol.h>

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "SerialTestHelpers.h"
#include "support/PtyChatter.h"
#include "support/PtyFakeSlave.h"
#include "support/PtyPair.h"

namespace {

// The tests share one pattern: check the pty in SetUp, set retries if needed, open the master,
// then put a PtyFakeSlave or PtyChatter on the other side and compare result, counters and bytes
// sent. Peers are often confined to a block so that one has gone before the next uses the pty.
class RtuMasterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pty.ok()); }

    // A generous reply time-out: a loaded machine may be slow to answer. Tests
    // that expect a time-out set a short one first.
    void open(int64_t baud = 19200, int replyTimeoutMs = 2000)
    {
        ASSERT_EQ(Success, master.setReplyTimeout(replyTimeoutMs));
        ASSERT_EQ(Success, master.openPort(pty.path(), baud, 8, 1, 0));
    }

    PtyPair pty;
    MbusRtuMasterProtocol master;
};

TEST_F(RtuMasterTest, LineSilenceFollowsTheBaudRate)
{
    struct Case {
        int64_t baud;
        uint64_t silenceMs;
    };
    // The expected values fit 44 bit times rounded to the nearest millisecond, with a minimum of
    // 1: 44000 / 9600 = 4.58 gives 5, 44000 / 19200 = 2.29 gives 2, and 115200 baud would give 0
    // without the minimum.
    const Case cases[] = {{300, 147}, {600, 73}, {1200, 37}, {1800, 24}, {2400, 18}, {4800, 9}, {9600, 5}, {19200, 2},
        {38400, 1}, {57600, 1}, {115200, 1}, {230400, 1}, {460800, 1}};
    // Before any port is opened the value is already that of 9600 baud.
    EXPECT_EQ(5u, master.getLineSilenceMs());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud);
        ASSERT_EQ(Success, master.openPort(pty.path(), c.baud, 8, 1, 0));
        EXPECT_EQ(c.silenceMs, master.getLineSilenceMs());
        // Needed before the next rate: openPort() on an open master returns IllegalState.
        master.closeLink();
    }
}

TEST_F(RtuMasterTest, UnsupportedRatesAreRefusedBeforeTheDeviceIsTouched)
{
    // 1 << 40 has 32 zero low bits, so it also shows that the rate is not cut to 32 bits on its
    // way to the check.
    for (int64_t baud : {int64_t{0}, int64_t{110}, int64_t{5000000}, int64_t{-9600}, int64_t{1} << 40}) {
        SCOPED_TRACE(baud);
        EXPECT_EQ(IllegalArgument, master.openPort(pty.path(), baud, 8, 1, 0));
        EXPECT_FALSE(master.isOpen());
        // An unsupported rate leaves the silence time alone, unlike a refusal for the data bits,
        // which comes after it has been set.
        EXPECT_EQ(5u, master.getLineSilenceMs());
    }
}

TEST_F(RtuMasterTest, SevenDataBitsAreRefusedWithoutOpening)
{
    EXPECT_EQ(IllegalArgument, master.openPort(pty.path(), 1200, 7, 1, 0));
    EXPECT_FALSE(master.isOpen());
    EXPECT_EQ(37u, master.getLineSilenceMs()) << "the silence time is set before the checks";
    // Argument checks come before the state check.
    open();
    // The port is open now, so both calls must fail; the result tells which check came first.
    EXPECT_EQ(IllegalArgument, master.openPort(pty.path(), 9600, 7, 1, 0));
    EXPECT_EQ(IllegalState, master.openPort(pty.path(), 9600, 8, 1, 0));
}

TEST_F(RtuMasterTest, ReadsTenRegistersByteExact)
{
    const std::vector<uint8_t> reply = rtuFrame("01 03 14 00 01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 FF FF 80 00");
    PtyFakeSlave slave(pty, PtyFakeSlave::always(reply));
    open();
    int16_t values[10] = {};
    ASSERT_EQ(Success, master.readHoldingRegisters(1, 1, values, 10));
    ASSERT_EQ(1u, slave.requestCount());
    // Reference 1 is address 0000 and ten registers are 000A; the CRC follows with its low byte
    // first.
    EXPECT_EQ("01 03 00 00 00 0A C5 CD", toHex(slave.requests()[0]));
    const int16_t expected[10] = {1, 2, 3, 4, 5, 6, 7, 8, -1, -32768};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(expected[i], values[i]) << i;
    EXPECT_EQ(1u, master.getRequestCount());
    EXPECT_EQ(1u, master.getSuccessCount());
}

TEST_F(RtuMasterTest, RepliesAreCheckedInOrder)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> reply;
        MbusResult expected;
    };
    std::vector<uint8_t> flipped = rtuFrame("01 03 04 00 01 00 02");
    // Index 4 is the low byte of the first register, 01 turned into 00, with the CRC left as it
    // was.
    flipped[4] ^= 0x01;
    std::vector<uint8_t> badCrcException = rtuFrame("01 83 02");
    // Index 4 is the last CRC byte of this five-byte frame, so the exception code itself is
    // undamaged.
    badCrcException[4] ^= 0x80;
    // Frames from the wrong slave or function have a valid CRC, so just the comparison with the
    // request can reject them. The damaged exception must come back as ChecksumError: its code may
    // not be reported before the CRC is verified. Code 0xFF has no named result in the table and
    // is expected as an offset from ExceptionResponse.
    const Case cases[] = {
        {"good", rtuFrame("01 03 04 00 01 00 02"), Success},
        {"one bit flipped", flipped, ChecksumError},
        {"exception", rtuFrame("01 83 02"), IllegalDataAddressResponse},
        {"exception code 0xFF", rtuFrame("01 83 FF"), ExceptionResponse + 0xFF},
        {"exception with a bad CRC", badCrcException, ChecksumError},
        {"other slave", rtuFrame("02 03 04 00 01 00 02"), InvalidFrame},
        {"other function", rtuFrame("01 04 04 00 01 00 02"), InvalidFrame},
        {"exception for another function", rtuFrame("01 84 02"), InvalidFrame},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyFakeSlave slave(pty, PtyFakeSlave::always(c.reply));
        master.resetRequestCount();
        master.resetSuccessCount();
        int16_t values[2] = {7, 7};
        EXPECT_EQ(c.expected, master.readHoldingRegisters(1, 1, values, 2));
        EXPECT_EQ(1u, master.getRequestCount());
        EXPECT_EQ(c.expected == Success ? 1u : 0u, master.getSuccessCount());
        // The read zeroes the caller's values on failure, so neither the initial 7 nor data from a
        // rejected frame remains.
        EXPECT_EQ(c.expected == Success ? 1 : 0, values[0]);
        EXPECT_EQ(c.expected == Success ? 2 : 0, values[1]);
    }
}

TEST_F(RtuMasterTest, ShortOrMissingRepliesTimeOut)
{
    open(19200, 100);
    // The full reply has 9 bytes. The first case stops after 5, the length of a complete exception
    // frame, and must still be treated as unfinished.
    for (const char* reply : {"01 03 04 00 01", "01", ""}) {
        SCOPED_TRACE(reply);
        PtyFakeSlave slave(pty, PtyFakeSlave::always(hexBytes(reply)));
        int16_t values[2] = {7, 7};
        const Stopwatch watch;
        EXPECT_EQ(ReplyTimeout, master.readHoldingRegisters(1, 1, values, 2));
        // A little under the 100 ms time-out to allow for timer slack; the upper bound allows for
        // a loaded machine.
        EXPECT_GE(watch.elapsedMs(), 80);
        EXPECT_LE(watch.elapsedMs(), 800);
        EXPECT_EQ(0, values[0]);
    }
}

TEST_F(RtuMasterTest, DamagedRepliesAreRetried)
{
    std::vector<uint8_t> damaged = rtuFrame("01 03 04 00 01 00 02");
    damaged[5] ^= 0x10;
    const std::vector<uint8_t> good = rtuFrame("01 03 04 00 01 00 02");
    ASSERT_EQ(Success, master.setRetryCount(1));
    open();
    {
        // One retry means two sends, so the good third reply must stay unused; a retry too many
        // would turn the result into Success.
        PtyFakeSlave slave(pty, PtyFakeSlave::sequence({damaged, damaged, good}));
        int16_t values[2] = {};
        EXPECT_EQ(ChecksumError, master.readHoldingRegisters(1, 1, values, 2));
        EXPECT_EQ(2u, slave.requestCount());
        EXPECT_EQ(2u, master.getRequestCount());
    }
    {
        // A valid frame from slave 5 is retried like a damaged one, and the second reply succeeds.
        PtyFakeSlave slave(pty, PtyFakeSlave::sequence({rtuFrame("05 03 04 00 01 00 02"), good}));
        int16_t values[2] = {};
        EXPECT_EQ(Success, master.readHoldingRegisters(1, 1, values, 2));
        EXPECT_EQ(2, values[1]);
        // The counters are not reset between the blocks: two requests from the first and two from
        // this one.
        EXPECT_EQ(4u, master.getRequestCount());
        EXPECT_EQ(1u, master.getSuccessCount());
    }
}

TEST_F(RtuMasterTest, ReplyOfOneDataByteReadsExactlyFiveBytes)
{
    // The trailing bytes must not be waited for, nor spoil the next exchange.
    std::vector<uint8_t> reply = rtuFrame("01 07 6D");
    reply.push_back(0xAA);
    reply.push_back(0xBB);
    PtyFakeSlave slave(pty, PtyFakeSlave::always(reply));
    open();
    uint8_t status = 0;
    const Stopwatch watch;
    ASSERT_EQ(Success, master.readExceptionStatus(1, &status));
    // Well below the 2000 ms time-out, which would run out if the master waited for more than the
    // five bytes.
    EXPECT_LT(watch.elapsedMs(), 1000);
    EXPECT_EQ(0x6D, status);
    EXPECT_EQ("01 07 41 E2", toHex(slave.requests()[0]));
    // Cleared so that the second read has to deliver the value again. If AA BB were still waiting
    // on the line, they would be read as the start of this reply.
    status = 0;
    ASSERT_EQ(Success, master.readExceptionStatus(1, &status));
    EXPECT_EQ(0x6D, status);
}

TEST_F(RtuMasterTest, ChatteringLineIsBusyAndNothingIsSent)
{
    ASSERT_EQ(Success, master.setRetryCount(2));
    open(300); // 147 ms of silence needed; a byte comes every 0.5 ms
    // Declared outside the block so that the chatter has ended before the result and the pty are
    // checked.
    MbusResult result = Success;
    {
        PtyChatter chatter(pty, 500);
        const Stopwatch watch;
        int16_t values[2] = {};
        result = master.readHoldingRegisters(1, 1, values, 2);
        EXPECT_LE(watch.elapsedMs(), 3000);
    }
    EXPECT_EQ(SerialLineBusy, result);
    // The request is counted although not a byte of it was sent. With two retries allowed, a
    // retried one would have counted 3.
    EXPECT_EQ(1u, master.getRequestCount()) << "a busy line is not retried";
    EXPECT_TRUE(pty.receive(64, 50).empty());
}

// A line on which every probe catches a byte at once.
class NeverQuietLine : public SerialLine {
public:
    SerialStatus writeAll(const uint8_t*, size_t, int) override
    {
        ++writes;
        return SerialOk;
    }
    // Returns at once with the buffer filled, whatever time-out is passed. To the master's silence
    // probe that is a byte caught on the line, so the probes run through without waiting.
    SerialStatus readExact(uint8_t* buffer, size_t length, int) override
    {
        ++reads;
        for (size_t i = 0; i < length; ++i)
            buffer[i] = 0x55;
        return SerialOk;
    }
    SerialStatus flush() override
    {
        ++flushes;
        return SerialOk;
    }
    // The flushes before a send take what waits, so that the trace can show it.
    SerialStatus takeWaiting(uint8_t*, size_t, size_t* received) override
    {
        ++flushes;
        *received = 0;
        return SerialOk;
    }
    SerialStatus drain() override { return SerialOk; }
    SerialStatus setRts() override { return SerialOk; }
    SerialStatus clearRts() override { return SerialOk; }

    int reads = 0;
    int flushes = 0;
    int writes = 0;
};

TEST_F(RtuMasterTest, GivesUpAfterExactly101BusyProbes)
{
    ProbedMaster<MbusRtuMasterProtocol> probed;
    // The port is opened on the real pty, and the fake line is put in afterwards to take over the
    // exchange. The fixture's own master stays closed here.
    ASSERT_EQ(Success, probed.openPort(pty.path(), 9600, 8, 1, 0));
    NeverQuietLine line;
    probed.routeThrough(&line);
    int16_t values[2] = {};
    EXPECT_EQ(SerialLineBusy, probed.readHoldingRegisters(1, 1, values, 2));
    // One read per probe, and the 101st busy one ends the attempt. The limit is a count, so a line
    // that delivers bytes without pause cannot hold the caller indefinitely.
    EXPECT_EQ(101, line.reads);
    EXPECT_EQ(1 + 101, line.flushes) << "the exchange's flush, then one per busy probe";
    EXPECT_EQ(0, line.writes);
}

TEST_F(RtuMasterTest, FloodedLineGivesUpInTimeAndRecovers)
{
    open(300);
    {
        // No pause between bytes, a harder case than the 0.5 ms chatter above: there is always
        // more to discard.
        PtyChatter flood(pty, 0);
        const Stopwatch watch;
        int16_t values[2] = {};
        EXPECT_EQ(SerialLineBusy, master.readHoldingRegisters(1, 1, values, 2));
        EXPECT_LE(watch.elapsedMs(), 3000);
    }
    // Checked before the fake slave exists, since from then on the slave reads what the master
    // sends.
    EXPECT_TRUE(pty.receive(64, 50).empty());
    PtyFakeSlave slave(pty, PtyFakeSlave::always(rtuFrame("01 03 04 00 01 00 02")));
    int16_t values[2] = {};
    // The same master works again without being reopened, so giving up on a busy line leaves no
    // state behind that blocks the next exchange.
    EXPECT_EQ(Success, master.readHoldingRegisters(1, 1, values, 2));
    EXPECT_EQ(2, values[1]);
}

TEST_F(RtuMasterTest, OversizedExchangesAreRefusedUnsent)
{
    PtyFakeSlave slave(pty, PtyFakeSlave::silent());
    open();
    // Larger than any length passed below, so the refusals are about frame limits and not about
    // this array.
    uint8_t data[260] = {};
    // 253 data bytes plus slave, function and CRC would make 257, one more than the largest frame
    // of 256. The calls after it break one rule each: reply size, negative length, a slave above
    // 247, and a function code with the exception bit 0x80 set.
    EXPECT_EQ(IllegalArgument, master.transact(1, 16, data, 253, data, 4, nullptr));
    EXPECT_EQ(IllegalArgument, master.transact(1, 3, data, 4, data, 253, nullptr));
    EXPECT_EQ(IllegalArgument, master.transact(1, 3, data, -1, data, 4, nullptr));
    EXPECT_EQ(IllegalArgument, master.transact(248, 3, data, 4, data, 4, nullptr));
    EXPECT_EQ(IllegalArgument, master.transact(1, 0x83, data, 4, data, 4, nullptr));
    EXPECT_EQ(0u, master.getRequestCount());
    EXPECT_FALSE(slave.waitForRequests(1, 50));
}

TEST_F(RtuMasterTest, LargestFramesFitTheBuffer)
{
    // 252 data bytes out and back: the write-multiple-registers echo is 4, so
    // exercise both directions through a raw call.
    std::string replyHex = "01 41";
    // 252 data bytes are the most that fit: 1 + 1 + 252 + 2 = 256.
    for (int i = 0; i < 252; ++i)
        replyHex += " 5A";
    PtyFakeSlave slave(pty, PtyFakeSlave::always(rtuFrame(replyHex)));
    open();
    uint8_t request[252];
    for (int i = 0; i < 252; ++i)
        request[i] = static_cast<uint8_t>(i);
    uint8_t reply[252] = {};
    int actual = 0;
    ASSERT_EQ(Success, master.transact(1, 0x41, request, 252, reply, 252, &actual));
    EXPECT_EQ(252, actual);
    // The last byte is checked because an error at the end of the buffer would show there first.
    EXPECT_EQ(0x5A, reply[251]);
    ASSERT_EQ(1u, slave.requestCount());
    // The slave received the whole frame, so the limit holds for sending as well as for the reply.
    EXPECT_EQ(256u, slave.requests()[0].size());
}

} // namespace
