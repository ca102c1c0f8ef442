// SPDX-License-Identifier: MIT
#include <kelvane/ip/MbusRtuOverTcpMasterProtocol.h>

#include <gtest/gtest.h>

#include "ip/IpTestHelpers.h"
#include "support/FakeTcpSlave.h"
#include "support/Frames.h"

namespace {

// Read of one holding register from slave 1 at address 0: replyLen 3.
const char* const ReadOne = "01 03 00 00 00 01 84 0A";

// One scripted slave and one master, with the read used by most tests. The table test builds its
// own pair per row and leaves these two alone. RTU frames have no transaction id, so a repeated
// request has the same bytes as the first.
class RtuOverTcpTest : public ::testing::Test {
protected:
    // Call it after the slave has its script and is started. No retries by default, so a failure
    // comes straight back to the test.
    void open(int timeoutMs = 1000, int retries = 0)
    {
        master.setReplyTimeout(timeoutMs);
        master.setRetryCount(retries);
        master.setIpPort(slave.port());
        // In a helper an ASSERT returns only from the helper; the test goes on and fails at its
        // own checks.
        ASSERT_EQ(master.openHost("127.0.0.1"), Success);
    }

    MbusResult readOne(int unit = 1)
    {
        const uint8_t request[] = {0x00, 0x00, 0x00, 0x01};
        uint8_t reply[252] = {};
        // Not a valid length, so a transact that leaves it untouched can be told from one that
        // delivered nothing.
        int actual = -1;
        const MbusResult r = master.transact(unit, 3, request, 4, reply, 3, &actual);
        delivered = deliveredHex(reply, actual);
        return r;
    }

    FakeTcpSlave slave;
    // Destroyed before the slave, being declared after it, so the link is closed while its peer
    // still exists.
    InspectableTcp<MbusRtuOverTcpMasterProtocol> master;
    std::string delivered;
};

TEST_F(RtuOverTcpTest, DefaultPortIs1100)
{
    EXPECT_EQ(master.getIpPort(), 1100);
    EXPECT_EQ(master.setIpPort(1502), Success);
    EXPECT_EQ(master.getIpPort(), 1502);
}

TEST_F(RtuOverTcpTest, ReadOfTenRegistersWaitsFor25Bytes)
{
    // Address, function and the count byte: 14 hex is 20, two bytes for each of ten registers.
    std::string reply = "01 03 14";
    for (int i = 1; i <= 10; ++i)
        reply += " 00 " + toHex(std::vector<uint8_t>{static_cast<uint8_t>(i)});
    // Split so that the master has to wait for the second part.
    const std::string full = rtuFrameHex(reply);
    // A byte takes three characters with its space, so the cut at 30 falls after ten bytes and
    // splits no byte. The other 15 come 50 ms later.
    slave.expect("01 03 00 00 00 0A C5 CD").send(full.substr(0, 30)).pause(50).send(full.substr(30));
    slave.start();
    open();
    const uint8_t request[] = {0x00, 0x00, 0x00, 0x0A};
    uint8_t data[252] = {};
    int actual = 0;
    // The 21 bytes asked for are the count byte and 20 of data. With address, function and two CRC
    // bytes the frame has 25.
    EXPECT_EQ(master.transact(1, 3, request, 4, data, 21, &actual), Success);
    EXPECT_EQ(actual, 21);
    EXPECT_EQ(deliveredHex(data, 3), "14 00 01");
    // Index 20 is the low byte of the tenth register, so the second part has arrived in its place.
    EXPECT_EQ(data[20], 10);
    EXPECT_TRUE(slave.waitDone());
    EXPECT_EQ(slave.failures(), "");
}

// One reply to the same read, with what transact must return and deliver.
struct RtuCase {
    const char* name;
    std::string reply;
    MbusResult result;
    const char* delivered;
    int connections; // 2: the failure renewed the connection
};

TEST_F(RtuOverTcpTest, ReplyChecks)
{
    // Seven bytes are awaited for a good reply. In the last row these are 01 03 04 00 2A 00 2B, so
    // the data bytes 00 2B are taken for the CRC and do not match. The address and function rows
    // have a correct CRC, so only the field they name can refuse them.
    const RtuCase cases[] = {
        {"good", "01 03 02 00 2A 39 9B", Success, "02 00 2A", 1},
        {"exception after 5 bytes", "01 83 02 C0 F1", IllegalDataAddressResponse, "", 1},
        {"damaged CRC", "01 03 02 00 2A 39 9C", ChecksumError, "", 1},
        {"damaged data", "01 03 02 01 2A 39 9B", ChecksumError, "", 1},
        {"address 0", rtuFrameHex("00 03 02 00 2A"), InvalidFrame, "", 2},
        {"address 2", rtuFrameHex("02 03 02 00 2A"), InvalidFrame, "", 2},
        {"wrong function", rtuFrameHex("01 04 02 00 2A"), InvalidFrame, "", 2},
        {"exception of another function", rtuFrameHex("01 84 02"), InvalidFrame, "", 2},
        {"shorter than the minimum", "01 03 02 00", ReplyTimeout, "", 1},
        {"one byte short", "01 03 02 00 2A 39", ReplyTimeout, "", 1},
        {"two data bytes too many", rtuFrameHex("01 03 04 00 2A 00 2B"), ChecksumError, "", 1},
    };
    for (const RtuCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTcpSlave fake;
        fake.expect(ReadOne).send(c.reply);
        // A frame refused for its address or function renews the connection, which the slave has
        // to accept; a bad CRC or a time-out does not do so within the transaction.
        if (c.connections == 2)
            fake.acceptNext();
        fake.start();
        InspectableTcp<MbusRtuOverTcpMasterProtocol> m;
        // Keeps the two rows that end by time-out short.
        m.setReplyTimeout(400);
        m.setIpPort(fake.port());
        ASSERT_EQ(m.openHost("127.0.0.1"), Success);
        const uint8_t request[] = {0x00, 0x00, 0x00, 0x01};
        uint8_t reply[252] = {};
        int actual = -1;
        EXPECT_EQ(m.transact(1, 3, request, 4, reply, 3, &actual), c.result);
        EXPECT_EQ(deliveredHex(reply, actual), c.delivered);
        EXPECT_TRUE(fake.waitDone());
        EXPECT_EQ(fake.failures(), "");
        // Only after waitDone is a second connection certain to be counted.
        EXPECT_EQ(fake.connections(), c.connections);
    }
}

TEST_F(RtuOverTcpTest, ChecksumErrorIsNotRetried)
{
    slave.expect(ReadOne).send("01 03 02 00 2A 39 9C");
    slave.start();
    // Two retries would be allowed, so the single request shows that this error does not use them.
    open(200, 2);
    EXPECT_EQ(readOne(), ChecksumError);
    EXPECT_EQ(master.getRequestCount(), 1u);
    EXPECT_EQ(slave.connections(), 1);
}

TEST_F(RtuOverTcpTest, AddressZeroReplyIsRetriedOnAFreshConnection)
{
    // The first answer has a correct CRC but address 0. The retry sends the same bytes again, now
    // on the second connection.
    slave.expect(ReadOne).send(rtuFrameHex("00 03 02 00 2A")).acceptNext().expect(ReadOne).send("01 03 02 00 2A 39 9B");
    slave.start();
    open(1000, 1);
    EXPECT_EQ(readOne(), Success);
    EXPECT_EQ(delivered, "02 00 2A");
    // The first attempt and the one retry are both counted as requests.
    EXPECT_EQ(master.getRequestCount(), 2u);
    EXPECT_EQ(slave.connections(), 2);
}

TEST_F(RtuOverTcpTest, SurplusOfALongReplyIsDiscardedBeforeTheNextRequest)
{
    // The long reply has nine bytes and the master takes seven, which leaves two in the socket.
    slave.expect(ReadOne).send(rtuFrameHex("01 03 04 00 2A 00 2B")).expect(ReadOne).send("01 03 02 00 2A 39 9B");
    slave.start();
    open();
    EXPECT_EQ(readOne(), ChecksumError);
    // The surplus came with the reply, in the slave's one send.
    ASSERT_TRUE(slave.waitForSteps(2));
    // Were the two bytes still there, this reply would be read out of step and fail.
    EXPECT_EQ(readOne(), Success);
    EXPECT_EQ(delivered, "02 00 2A");
    EXPECT_TRUE(slave.waitDone());
    EXPECT_EQ(slave.failures(), "");
}

TEST_F(RtuOverTcpTest, SlaveZeroWaitsForTheFiveByteMinimum)
{
    // A write with replyLen 0 still waits: address 0 is no broadcast here.
    slave.expect(rtuFrameHex("00 06 00 01 00 03")).pause(50).send(rtuFrameHex("00 06 00"));
    slave.start();
    open();
    const uint8_t request[] = {0x00, 0x01, 0x00, 0x03};
    uint8_t reply[4] = {};
    int actual = -1;
    Stopwatch clock;
    // The five bytes are address, function, one byte and the CRC. Nothing is delivered, because
    // the reply length is 0.
    EXPECT_EQ(master.transact(0, 6, request, 4, reply, 0, &actual), Success);
    EXPECT_GE(clock.elapsedMs(), 40);
    EXPECT_EQ(actual, 0);
}

TEST_F(RtuOverTcpTest, SilentSlaveTimesOutAndTheNextTransactionReconnects)
{
    // The second connection is accepted only when the next transaction reconnects; the time-out
    // itself leaves the first one standing.
    slave.expect(ReadOne).acceptNext().expect(ReadOne).send("01 03 02 00 2A 39 9B");
    slave.start();
    open(250);
    Stopwatch clock;
    EXPECT_EQ(readOne(), ReplyTimeout);
    // The limit is 50 ms under the time-out, which leaves room for timer rounding.
    EXPECT_GE(clock.elapsedMs(), 200);
    EXPECT_LT(clock.elapsedMs(), 2000);
    // No close and open by the test: the transaction renews the connection itself before it sends.
    EXPECT_EQ(readOne(), Success);
    EXPECT_EQ(slave.connections(), 2);
}

} // namespace
