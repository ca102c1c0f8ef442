// SPDX-License-Identifier: MIT
#include <kelvane/ip/MbusAsciiOverTcpMasterProtocol.h>

#include <cctype>
#include <gtest/gtest.h>

#include "ip/IpTestHelpers.h"
#include "support/FakeTcpSlave.h"
#include "support/Frames.h"

namespace {

// Checks the ASCII framing over TCP against scripted slaves: the bytes of a request, the decoding
// of a reply, and what each kind of damaged reply leads to. Scripts are hex strings of the
// characters on the wire, so frames are built as text or bytes, converted, and sometimes damaged
// on purpose. The fixture holds one slave and one master for the single-exchange tests, while the
// table test makes a fresh pair per row. A test scripts and starts the slave first and opens the
// master after that.
std::string lowerCase(const std::string& hexOfText)
{
    // The change has to be made on the characters themselves: 41 (A) becomes 61 (a), while digits,
    // colon, CR and LF stay. Lowering the hex string would still describe the same bytes.
    std::vector<uint8_t> bytes = hexBytes(hexOfText);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(tolower(b));
    return toHex(bytes);
}

// Read of 3 holding registers from slave 1 at address 0: replyLen 7.
const std::string ReadThree = textHex(":010300000003F9\r\n");
// The nine bytes add up to 17 hex, so the LRC is E9. On the wire that is a colon, 20 digits, CR
// and LF: 23 characters.
const std::string GoodReply = asciiFrameHex("01 03 06 00 01 00 02 00 0A");

class AsciiOverTcpTest : public ::testing::Test {
protected:
    // The settings go in before openHost because the port is refused on an open link. No retries
    // by default, so that a first failure is what transact returns.
    void open(int timeoutMs = 1000, int retries = 0)
    {
        master.setReplyTimeout(timeoutMs);
        master.setRetryCount(retries);
        master.setIpPort(slave.port());
        ASSERT_EQ(master.openHost("127.0.0.1"), Success);
    }

    MbusResult readThree()
    {
        // Address 0 and count 3; the reply data is then one count byte and six register bytes, the
        // 7 passed to transact.
        const uint8_t request[] = {0x00, 0x00, 0x00, 0x03};
        uint8_t reply[252] = {};
        // Starts at -1 so that a transact that never sets it does not look like an empty delivery.
        int actual = -1;
        const MbusResult r = master.transact(1, 3, request, 4, reply, 7, &actual);
        delivered = deliveredHex(reply, actual);
        return r;
    }

    FakeTcpSlave slave;
    // Declared after the slave and so destroyed before it: the master closes its link while the
    // slave still exists.
    InspectableTcp<MbusAsciiOverTcpMasterProtocol> master;
    std::string delivered;
};

TEST_F(AsciiOverTcpTest, DefaultPortIs23)
{
    EXPECT_EQ(master.getIpPort(), 23);
}

TEST_F(AsciiOverTcpTest, RequestIsByteExactAndReplyIsDecoded)
{
    // The request bytes add up to 82 hex, which makes the LRC 7E; unit 17 is written 11.
    slave.expect(textHex(":1103006B00037E\r\n")).send(asciiFrameHex("11 03 06 00 01 00 02 00 0A"));
    slave.start();
    open();
    const uint8_t request[] = {0x00, 0x6B, 0x00, 0x03};
    uint8_t reply[252] = {};
    int actual = -1;
    EXPECT_EQ(master.transact(17, 3, request, 4, reply, 7, &actual), Success);
    EXPECT_EQ(deliveredHex(reply, actual), "06 00 01 00 02 00 0A");
    EXPECT_TRUE(slave.waitDone());
    EXPECT_EQ(slave.failures(), "");
}

struct AsciiCase {
    const char* name;
    std::string reply;
    MbusResult result;
    const char* delivered;
    int connections; // 2: the failure renewed the connection
};

TEST_F(AsciiOverTcpTest, ReplyChecks)
{
    std::string missingColon = GoodReply;
    // The first two hex digits are the colon, 3A; 3B turns it into a semicolon and leaves the rest
    // intact.
    missingColon.replace(0, 2, "3B");
    // The right LRC is E9, so only the check value is wrong here.
    std::string badLrc = textHex(":01030600010002000AEA\r\n");
    // In the long row 23 characters are awaited, so 00 is read as the LRC and 0B stands where CR
    // LF belongs. The result is ChecksumError, so a wrong LRC counts before a wrong ending. The
    // lower-case function row has a correct LRC, which leaves the digits as its only defect.
    const AsciiCase cases[] = {
        {"good", GoodReply, Success, "06 00 01 00 02 00 0A", 1},
        {"exception after 11 characters", textHex(":0183027A\r\n"), IllegalDataAddressResponse, "", 1},
        {"other ending than CR LF", asciiFrameHex("01 03 06 00 01 00 02 00 0A", "XY"), InvalidFrame, "", 2},
        {"lower-case digits", lowerCase(asciiFrameHex("01 03 06 00 0A 00 0B 00 0C")), InvalidFrame, "", 2},
        {"lower-case function digit: 11 characters", textHex(":01ab0252\r\n"), InvalidFrame, "", 2},
        {"missing colon", missingColon, InvalidFrame, "", 2},
        {"not a digit", textHex(":010306000100020G0AE9\r\n"), InvalidFrame, "", 2},
        {"wrong LRC", badLrc, ChecksumError, "", 1},
        {"address 00", asciiFrameHex("00 03 06 00 01 00 02 00 0A"), InvalidFrame, "", 2},
        {"wrong function", asciiFrameHex("01 04 06 00 01 00 02 00 0A"), InvalidFrame, "", 2},
        {"short", textHex(":01030600010002000AE"), ReplyTimeout, "", 1},
        {"long", asciiFrameHex("01 03 08 00 01 00 02 00 0A 00 0B"), ChecksumError, "", 1},
    };
    for (const AsciiCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTcpSlave fake;
        fake.expect(ReadThree).send(c.reply);
        // InvalidFrame renews the connection even with no retries, so the script must take a
        // second one.
        if (c.connections == 2)
            fake.acceptNext();
        fake.start();
        InspectableTcp<MbusAsciiOverTcpMasterProtocol> m;
        // This is also how long the short row lasts, as it can only end by time-out.
        m.setReplyTimeout(400);
        m.setIpPort(fake.port());
        ASSERT_EQ(m.openHost("127.0.0.1"), Success);
        const uint8_t request[] = {0x00, 0x00, 0x00, 0x03};
        uint8_t reply[252] = {};
        int actual = -1;
        EXPECT_EQ(m.transact(1, 3, request, 4, reply, 7, &actual), c.result);
        EXPECT_EQ(deliveredHex(reply, actual), c.delivered);
        EXPECT_TRUE(fake.waitDone());
        EXPECT_EQ(fake.failures(), "");
        // Read after waitDone, when a renewed connection has already been accepted.
        EXPECT_EQ(fake.connections(), c.connections);
    }
}

TEST_F(AsciiOverTcpTest, ChecksumErrorIsNotRetriedAndTheSurplusIsDiscarded)
{
    slave.expect(ReadThree).send(asciiFrameHex("01 03 08 00 01 00 02 00 0A 00 0B")).expect(ReadThree).send(GoodReply);
    slave.start();
    // Two retries are on offer, so a request count of 1 shows that the checksum error itself ended
    // the transaction.
    open(1000, 2);
    EXPECT_EQ(readThree(), ChecksumError);
    EXPECT_EQ(master.getRequestCount(), 1u);
    // The surplus came with the reply, in the slave's one send.
    ASSERT_TRUE(slave.waitForSteps(2));
    // The long reply has 27 characters, of which 23 were taken. The four left over would spoil
    // this reply if they were not thrown away first.
    EXPECT_EQ(readThree(), Success);
    // Still the first connection, so the surplus went by being read off and not by reconnecting.
    EXPECT_EQ(slave.connections(), 1);
    EXPECT_TRUE(slave.waitDone());
    EXPECT_EQ(slave.failures(), "");
}

TEST_F(AsciiOverTcpTest, SlaveZeroWaitsForTheElevenCharacterMinimum)
{
    // The reply has exactly the 11 characters: colon, eight digits, CR and LF. The pause makes a
    // master that does not wait return measurably early.
    slave.expect(textHex(":000600010003F6\r\n")).pause(50).send(asciiFrameHex("00 06 00"));
    slave.start();
    open();
    const uint8_t request[] = {0x00, 0x01, 0x00, 0x03};
    uint8_t reply[4] = {};
    int actual = -1;
    Stopwatch clock;
    // With a reply length of 0 nothing is copied, although the frame carries one data byte.
    EXPECT_EQ(master.transact(0, 6, request, 4, reply, 0, &actual), Success);
    EXPECT_GE(clock.elapsedMs(), 40);
    EXPECT_EQ(actual, 0);
    EXPECT_EQ(slave.failures(), "");
}

} // namespace
