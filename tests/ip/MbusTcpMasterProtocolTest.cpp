// SPDX-License-Identifier: MIT
#include <kelvane/ip/MbusTcpMasterProtocol.h>

#include <arpa/inet.h>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ip/IpTestHelpers.h"
#include "support/FakeSynDropListener.h"
#include "support/FakeTcpSlave.h"
#include "support/LowDescriptors.h"
#include "support/PeerSlaveProcess.h"

namespace {

// Read of 10 holding registers from unit 17 at PDU address 107, first request.
const char* const ReadRequest1 = "00 01 00 00 00 06 11 03 00 6B 00 0A";
// The same read under the next id. The id goes up by one with each request sent, retries included,
// so scripts for a repeated or second read use these.
const char* const ReadRequest2 = "00 02 00 00 00 06 11 03 00 6B 00 0A";
const char* const ReadRequest3 = "00 03 00 00 00 06 11 03 00 6B 00 0A";
// A short but well-formed answer to it: byte count 2, one register.
const char* const GoodReply1 = "00 01 00 00 00 05 11 03 02 00 2A";
// A reply has to carry the id of its request, so the second request needs its own copy.
const char* const GoodReply2 = "00 02 00 00 00 05 11 03 02 00 2A";

// A loopback port with nobody listening on it.
uint16_t closedPort()
{
    // The number was free when it was picked, so a connect to it is refused at once instead of
    // being left unanswered.
    return PeerSlaveProcess::freeLoopbackPort();
}

// One scripted slave, one master, and a read of ten registers from unit 17. A test scripts and
// starts the slave, then calls open(), then readTen(). Tests that need several exchanges with
// different settings build their own pair.
class TcpMasterTest : public ::testing::Test {
protected:
    // With no retries by default a failure is returned after the first attempt, so request and
    // connection counts stay easy to predict.
    void open(int timeoutMs = 1000, int retries = 0)
    {
        ASSERT_EQ(master.setReplyTimeout(timeoutMs), Success);
        ASSERT_EQ(master.setRetryCount(retries), Success);
        // Has to come before openHost: the port cannot be changed on an open link.
        ASSERT_EQ(master.setIpPort(slave.port()), Success);
        ASSERT_EQ(master.openHost("127.0.0.1"), Success);
    }

    // The test read: unit 17, FC3, address 107, 10 registers (replyLen 21).
    MbusResult readTen(int unit = 17)
    {
        const uint8_t request[] = {0x00, 0x6B, 0x00, 0x0A};
        // Emptied first, so that data of an earlier read cannot satisfy a check on this one.
        delivered.clear();
        uint8_t reply[252] = {};
        int actual = -1;
        // 21 is one count byte and 20 register bytes. It is an upper limit, so the short replies
        // with one register are accepted too.
        const MbusResult r = master.transact(unit, 3, request, 4, reply, 21, &actual);
        delivered = deliveredHex(reply, actual);
        return r;
    }

    void expectScriptDone()
    {
        // Wait first, as the slave may still be comparing bytes when transact returns.
        EXPECT_TRUE(slave.waitDone());
        EXPECT_EQ(slave.failures(), "");
    }

    FakeTcpSlave slave;
    // The wrapper lets tests reach the descriptor, sendFrame, the transaction id and the
    // pending-reconnect state. As the later member it is destroyed before the slave.
    InspectableTcp<MbusTcpMasterProtocol> master;
    std::string delivered;
};

TEST_F(TcpMasterTest, FirstRequestIsByteExactAndReplyDataIsDelivered)
{
    // Length 17 hex is 23: unit, function, count byte and 20 data bytes.
    slave.expect(ReadRequest1)
        .send("00 01 00 00 00 17 11 03 14 00 01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 00 09 00 0A");
    slave.start();
    open();
    EXPECT_EQ(readTen(), Success);
    EXPECT_EQ(delivered, "14 00 01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 00 09 00 0A");
    EXPECT_EQ(master.getRequestCount(), 1u);
    EXPECT_EQ(master.getSuccessCount(), 1u);
    expectScriptDone();
}

TEST_F(TcpMasterTest, EngineOperationsRunOverTheTransport)
{
    // Register 100 goes out as address 99, hence 00 63. The reply's length 7 is unit, function,
    // count byte and four data bytes.
    slave.expect("00 01 00 00 00 06 01 03 00 63 00 02").send("00 01 00 00 00 07 01 03 04 FF FE 00 2A");
    slave.start();
    open();
    int16_t values[2] = {};
    EXPECT_EQ(master.readHoldingRegisters(1, 100, values, 2), Success);
    // FF FE read as a signed 16-bit number.
    EXPECT_EQ(values[0], -2);
    EXPECT_EQ(values[1], 42);
    expectScriptDone();
}

// One row sends one reply to ReadRequest1 and states the outcome seen by the caller and by the
// slave.
struct ReplyCase {
    const char* name;
    const char* reply; // sent in one piece after the first request
    MbusResult result;
    const char* delivered; // data handed back on success
    int connections;       // after the transaction: 2 when it renewed the connection
};

// retryCount 0: InvalidFrame and InvalidReply renew the connection once and
// are returned; InvalidMbapId and exception responses end the transaction as
// they are. A whole frame of an earlier transaction is skipped: the reply is
// still awaited.
const ReplyCase replyCases[] = {
    {"unit 0 accepted", "00 01 00 00 00 05 00 03 02 00 2A", Success, "02 00 2A", 1},
    {"unit 18 refused", "00 01 00 00 00 05 12 03 02 00 2A", InvalidFrame, "", 2},
    {"wrong function code", "00 01 00 00 00 05 11 04 02 00 2A", InvalidFrame, "", 2},
    {"protocol id 1", "00 01 00 01 00 05 11 03 02 00 2A", InvalidMbapId, "", 1},
    {"earlier transaction id", "00 00 00 00 00 05 11 03 02 00 2A", ReplyTimeout, "", 1},
    {"more data than asked for",
        "00 01 00 00 00 19 11 03 16 00 01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 00 09 00 0A 00 0B", InvalidReply,
        "", 2},
    {"exception after 9 bytes", "00 01 00 00 00 03 11 83 02", IllegalDataAddressResponse, "", 1},
    {"exception ignores length", "00 01 00 00 00 09 11 83 02", IllegalDataAddressResponse, "", 1},
    {"exception code read unsigned", "00 01 00 00 00 03 11 83 FF", ExceptionResponse + 255, "", 1},
    {"exception for another function", "00 01 00 00 00 03 11 84 02", InvalidFrame, "", 2},
    {"length 0 gives one byte", "00 01 00 00 00 00 11 03 07", Success, "07", 1},
    {"length 1 gives one byte", "00 01 00 00 00 01 11 03 07", Success, "07", 1},
    {"length 2 gives one byte", "00 01 00 00 00 02 11 03 07", Success, "07", 1},
    {"length 3 gives one byte", "00 01 00 00 00 03 11 03 07", Success, "07", 1},
    {"length 255 does not fit", "00 01 00 00 00 FF 11 03 02 00 2A", InvalidFrame, "", 2},
    {"length 65535 does not fit", "00 01 00 00 FF FF 11 03 02 00 2A", InvalidFrame, "", 2},
    {"fewer bytes than announced", "00 01 00 00 00 07 11 03 04 00 2A", ReplyTimeout, "", 1},
    {"header cut short", "00 01 00 00 00 05 11 03", ReplyTimeout, "", 1},
};

TEST_F(TcpMasterTest, ReplyChecks)
{
    for (const ReplyCase& c : replyCases) {
        SCOPED_TRACE(c.name);
        FakeTcpSlave fake;
        fake.expect(ReadRequest1).send(c.reply);
        // The slave must accept the renewed connection, or its script could not end.
        if (c.connections == 2)
            fake.acceptNext();
        fake.start();
        InspectableTcp<MbusTcpMasterProtocol> m;
        // Rows that end by time-out take this long each, so it is kept short.
        m.setReplyTimeout(400);
        m.setIpPort(fake.port());
        ASSERT_EQ(m.openHost("127.0.0.1"), Success);
        const uint8_t request[] = {0x00, 0x6B, 0x00, 0x0A};
        uint8_t reply[252] = {};
        int actual = -1;
        // The rows on length show both limits. Lengths 0 to 3 give one data byte, since nine bytes
        // are the least that is read. Length 255 would make 6 + 255 = 261 bytes, one more than the
        // 260 a frame can hold.
        EXPECT_EQ(m.transact(17, 3, request, 4, reply, 21, &actual), c.result);
        EXPECT_EQ(deliveredHex(reply, actual), c.delivered);
        // An exception response is a complete answer, yet it does not count as a success.
        EXPECT_EQ(m.getSuccessCount(), c.result == Success ? 1u : 0u);
        // None of these errors closes the link for the caller, not even those that renewed the
        // connection.
        EXPECT_TRUE(m.isOpen());
        EXPECT_TRUE(fake.waitDone());
        // Checked after the script has ended, so that a second accept is already counted.
        EXPECT_EQ(fake.connections(), c.connections);
        // A final time-out keeps the connection until the next transaction.
        EXPECT_EQ(m.reconnectIsPending(), c.result == ReplyTimeout);
    }
}

TEST_F(TcpMasterTest, LargestAnnouncedLengthFillsTheFrameExactly)
{
    // Length 254: 9 header bytes and 251 more, 260 in all; 252 data bytes.
    std::string reply = "00 01 00 00 00 FE 11 03 FA";
    // The count byte FA and these 251 make 252 data bytes; with unit and function that is the
    // announced 254.
    for (int i = 0; i < 251; ++i)
        reply += " 5A";
    slave.expect("00 01 00 00 00 06 11 03 00 6B 00 7D").send(reply);
    slave.start();
    open();
    const uint8_t request[] = {0x00, 0x6B, 0x00, 0x7D};
    uint8_t data[252] = {};
    int actual = 0;
    // A reply length of 252 is the largest transact takes, so the frame fills the caller's buffer
    // to the last byte.
    EXPECT_EQ(master.transact(17, 3, request, 4, data, 252, &actual), Success);
    EXPECT_EQ(actual, 252);
    EXPECT_EQ(data[0], 0xFA);
    // The last index the buffer has: a copy that stopped one byte short would leave 0 here.
    EXPECT_EQ(data[251], 0x5A);
    expectScriptDone();
}

TEST_F(TcpMasterTest, DataBeyondReplyLenIsRefusedWhereTheLengthIsFixed)
{
    // Five data bytes arrive where three were asked for. That is InvalidReply, which renews the
    // connection, so the script accepts a second one.
    slave.expect(ReadRequest1).send("00 01 00 00 00 07 11 03 04 00 01 00 02").acceptNext();
    slave.start();
    open();
    const uint8_t request[] = {0x00, 0x6B, 0x00, 0x0A};
    // A pattern that is not in the reply, so that even one byte written to the buffer would show.
    uint8_t data[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    int actual = -1;
    EXPECT_EQ(master.transact(17, 3, request, 4, data, 3, &actual), InvalidReply);
    EXPECT_EQ(deliveredHex(data, 8), "EE EE EE EE EE EE EE EE");
    // Set from -1 to 0, so a refused reply reports that nothing was delivered.
    EXPECT_EQ(actual, 0);
}

TEST_F(TcpMasterTest, ReplyLenCapsWhatIsCopiedOfAReplyThatTellsItsLength)
{
    // This request has no data, so its length 2 is just unit and function. Both are 17, written
    // 11.
    slave.expect("00 01 00 00 00 02 11 11").send("00 01 00 00 00 07 11 11 04 00 01 00 02");
    slave.start();
    open();
    uint8_t data[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    int actual = 0;
    // The reply has five data bytes, the caller has room for three. Here the surplus is cut off
    // without an error, unlike in the test above.
    EXPECT_EQ(master.transact(17, 17, nullptr, 0, data, 3, &actual), Success);
    EXPECT_EQ(deliveredHex(data, 8), "04 00 01 EE EE EE EE EE");
    // The number copied is reported, not the number received.
    EXPECT_EQ(actual, 3);
}

TEST_F(TcpMasterTest, ReplyOfAnEarlierTransactionIsSkippedAndTheRealOneTaken)
{
    // The first frame has id 0 and its announced length is true: 6 + 9 = 15 bytes. All of them
    // must be skipped, or the real reply would be read from the wrong place.
    slave.expect(ReadRequest1).send("00 00 00 00 00 09 11 03 06 DE AD BE EF DE AD").pause(30).send(GoodReply1);
    slave.start();
    // Three retries are allowed, yet one request is enough: skipping is not a failed attempt.
    open(1000, 3);
    EXPECT_EQ(readTen(), Success);
    EXPECT_EQ(delivered, "02 00 2A");
    EXPECT_EQ(master.getRequestCount(), 1u);
    EXPECT_EQ(slave.connections(), 1);
    expectScriptDone();
}

TEST_F(TcpMasterTest, StaleBytesAreDiscardedBeforeTheRequest)
{
    // Twelve stray bytes in two portions: three directly behind the good reply and nine 20 ms
    // later. They would be taken for a header if they were still there when the second reply is
    // read.
    slave.expect(ReadRequest1)
        .send(std::string(GoodReply1) + " 01 02 03")
        .pause(20)
        .send("04 05 06 07 08 09 0A 0B 0C")
        .expect(ReadRequest2)
        .send(GoodReply2);
    slave.start();
    open();
    EXPECT_EQ(readTen(), Success);
    // The stale bytes are in once the slave has sent them.
    ASSERT_TRUE(slave.waitForSteps(4));
    // The wait above covers four steps: expect, send, pause and send. Without it the second
    // portion could arrive after the master had cleared its input.
    EXPECT_EQ(readTen(), Success);
    EXPECT_EQ(delivered, "02 00 2A");
    expectScriptDone();
}

TEST_F(TcpMasterTest, TrickledReplyGetsOneTimeoutInAll)
{
    // 11 bytes 30 ms apart: each pause is below the time-out of 150 ms, the whole reply is not.
    slave.expect(ReadRequest1).trickle(GoodReply1, 30);
    slave.start();
    // Ten pauses of 30 ms make about 300 ms, twice the time-out, so the reply cannot be complete
    // in time.
    open(150);
    Stopwatch clock;
    EXPECT_EQ(readTen(), ReplyTimeout);
    EXPECT_GE(clock.elapsedMs(), 140);
    // Below the time the whole reply takes, so a time-out that started anew with each byte would
    // be caught.
    EXPECT_LT(clock.elapsedMs(), 290);
}

TEST_F(TcpMasterTest, UnitZeroIsNotABroadcast)
{
    // The 50 ms pause gives a master that treats unit 0 as a broadcast the chance to return
    // without data.
    slave.expect("00 01 00 00 00 06 00 03 00 6B 00 0A").pause(50).send("00 01 00 00 00 05 00 03 02 00 2A");
    slave.start();
    open();
    EXPECT_EQ(readTen(0), Success);
    EXPECT_EQ(delivered, "02 00 2A");
}

TEST_F(TcpMasterTest, TransactionIdWrapsFrom65535ToZero)
{
    // The second request carries id 0, and so must its reply. The value 2B sets it apart from the
    // first one.
    slave.expect("FF FF 00 00 00 06 11 03 00 6B 00 0A")
        .send("FF FF 00 00 00 05 11 03 02 00 2A")
        .expect("00 00 00 00 00 06 11 03 00 6B 00 0A")
        .send("00 00 00 00 00 05 11 03 02 00 2B");
    slave.start();
    open();
    // The id is raised before it is used, so 65534 makes the next request 65535 and the one after
    // that 0.
    master.transactionId = 65534;
    EXPECT_EQ(readTen(), Success);
    EXPECT_EQ(readTen(), Success);
    EXPECT_EQ(delivered, "02 00 2B");
    expectScriptDone();
}

TEST_F(TcpMasterTest, LengthsBeyondAPduAreRefusedBeforeAnythingIsSent)
{
    // A good request afterwards must be the first bytes the slave sees.
    slave.expect(ReadRequest1).send(GoodReply1);
    slave.start();
    open();
    // Larger than the refused lengths, so the arguments are wrong only in their numbers and not in
    // the memory behind them.
    uint8_t data[300] = {};
    // A PDU has 253 bytes at most, one of them the function code. That leaves 252 for data, in the
    // request as in the reply.
    EXPECT_EQ(master.transact(1, 16, data, 253, data, 4, nullptr), IllegalArgument);
    EXPECT_EQ(master.transact(1, 3, data, 4, data, 253, nullptr), IllegalArgument);
    EXPECT_EQ(master.transact(1, 3, data, -1, data, 4, nullptr), IllegalArgument);
    EXPECT_EQ(master.getRequestCount(), 0u);
    // ReadRequest1 has id 1, so the three refused calls used up no id either.
    EXPECT_EQ(readTen(), Success);
    expectScriptDone();
    // Exactly one request and no byte before or after it.
    EXPECT_EQ(toHex(slave.received()), toHex(hexBytes(ReadRequest1)));
}

TEST_F(TcpMasterTest, ClosedLinkRefusesTransactions)
{
    // The link was never opened. The state is checked before anything is counted or sent.
    EXPECT_EQ(readTen(), IllegalState);
    EXPECT_EQ(master.getRequestCount(), 0u);
    char answer[256];
    EXPECT_EQ(master.sendDeviceCommand("RUN", answer), IllegalState);
}

// ---- Connection set-up ----

TEST_F(TcpMasterTest, RefusedConnectionFailsAtOnce)
{
    // Much longer than the limit below, so that a refusal which waited for the time-out would be
    // noticed.
    master.setReplyTimeout(5000);
    master.setIpPort(closedPort());
    Stopwatch clock;
    EXPECT_EQ(master.openHost("127.0.0.1"), ConnectError);
    EXPECT_LT(clock.elapsedMs(), 1000);
    EXPECT_FALSE(master.isOpen());
    // Taken only while closed, so a half-open link left by the failed connect would show here.
    EXPECT_EQ(master.setIpPort(502), Success);
}

TEST_F(TcpMasterTest, UnansweredConnectGivesConnectErrorAfterTheReplyTimeout)
{
    // It leaves connects unanswered, which is the other way to fail: no refusal arrives, and only
    // the time-out can end the attempt.
    FakeSynDropListener blackHole;
    ASSERT_TRUE(blackHole.ok());
    // There is no separate connect time-out; the reply time-out limits the connect as well.
    master.setReplyTimeout(200);
    master.setIpPort(blackHole.port());
    Stopwatch clock;
    EXPECT_EQ(master.openHost("127.0.0.1"), ConnectError);
    EXPECT_GE(clock.elapsedMs(), 180);
    EXPECT_LT(clock.elapsedMs(), 1500);
    EXPECT_FALSE(master.isOpen());
}

// ---- Time-outs, retries and reconnections ----

TEST_F(TcpMasterTest, SilentServerTimesOutAndTheNextTransactionReconnects)
{
    // The second request has id 2 and comes on a second connection. The slave accepts that one
    // before it expects any bytes.
    slave.expect(ReadRequest1).acceptNext().expect(ReadRequest2).send(GoodReply2);
    slave.start();
    open(250);
    Stopwatch clock;
    EXPECT_EQ(readTen(), ReplyTimeout);
    EXPECT_GE(clock.elapsedMs(), 200);
    EXPECT_LT(clock.elapsedMs(), 2000);
    // The time-out leaves the old connection in place and only marks it for renewal, so the link
    // still counts as open and the slave has seen one connection.
    EXPECT_TRUE(master.isOpen());
    EXPECT_TRUE(master.reconnectIsPending());
    EXPECT_EQ(slave.connections(), 1);
    EXPECT_EQ(readTen(), Success);
    // The mark is cleared once the new connection has been made.
    EXPECT_FALSE(master.reconnectIsPending());
    EXPECT_EQ(slave.connections(), 2);
    expectScriptDone();
}

TEST_F(TcpMasterTest, TwoRetriesMakeThreeAttemptsWithReconnections)
{
    // Three requests with ids 1 to 3 and a new connection before each retry. The slave answers
    // none of them.
    slave.expect(ReadRequest1).acceptNext().expect(ReadRequest2).acceptNext().expect(ReadRequest3);
    slave.start();
    open(100, 2);
    Stopwatch clock;
    EXPECT_EQ(readTen(), ReplyTimeout);
    // Three waits of 100 ms make 300; the limit leaves 20 ms of slack for each.
    EXPECT_GE(clock.elapsedMs(), 240);
    EXPECT_LT(clock.elapsedMs(), 2400);
    EXPECT_EQ(master.getRequestCount(), 3u);
    // The last attempt has no retry after it, so its reconnection is left to the next transaction.
    EXPECT_TRUE(master.reconnectIsPending());
    expectScriptDone();
    EXPECT_EQ(slave.connections(), 3);
}

TEST_F(TcpMasterTest, InvalidFrameIsRetriedOnAFreshConnection)
{
    // The refused reply differs only in the unit, 12 instead of 11. The retry goes out as request
    // 2 on the new connection.
    slave.expect(ReadRequest1)
        .send("00 01 00 00 00 05 12 03 02 00 2A")
        .acceptNext()
        .expect(ReadRequest2)
        .send(GoodReply2);
    slave.start();
    open(1000, 1);
    EXPECT_EQ(readTen(), Success);
    EXPECT_EQ(master.getRequestCount(), 2u);
    // The renewal was done within the transaction, so nothing is left for the next one.
    EXPECT_FALSE(master.reconnectIsPending());
    expectScriptDone();
}

TEST_F(TcpMasterTest, FailedReconnectionClosesTheLink)
{
    // Made with new so that the test can end the slave in the middle, while the master still holds
    // its link.
    FakeTcpSlave* once = new FakeTcpSlave;
    once->expect(ReadRequest1);
    once->start();
    master.setReplyTimeout(100);
    master.setIpPort(once->port());
    ASSERT_EQ(master.openHost("127.0.0.1"), Success);
    // This time-out leaves a reconnection pending, which the next transaction has to carry out.
    EXPECT_EQ(readTen(), ReplyTimeout);
    delete once; // nobody listens on the port any more
    EXPECT_EQ(readTen(), ConnectError);
    EXPECT_FALSE(master.isOpen());
    // The failed reconnection closed the link, so the error changes from a connect failure to a
    // wrong state.
    EXPECT_EQ(readTen(), IllegalState);
}

// ---- The peer going away ----

TEST_F(TcpMasterTest, PeerCloseGivesConnectionClosedUntilReopened)
{
    // The request after the reopening has id 3. The two failed reads used ids 1 and 2 although no
    // byte of theirs reached the slave.
    slave.closeConnection().expect("00 03 00 00 00 06 11 03 00 6B 00 0A").send("00 03 00 00 00 05 11 03 02 00 2A");
    slave.start();
    open(1000, 2);
    // The peer's close must have happened before the first read, or the request could still go
    // out.
    ASSERT_TRUE(slave.waitForSteps(1));
    EXPECT_EQ(readTen(), ConnectionClosed);
    EXPECT_EQ(readTen(), ConnectionClosed);
    // The closed connection is noticed before sending. Neither read is retried on a new
    // connection, although two retries are allowed.
    EXPECT_TRUE(slave.received().empty());
    // A lost peer does not lead to an automatic reconnection; the caller has to close and open
    // again.
    master.closeLink();
    ASSERT_EQ(master.openHost("127.0.0.1"), Success);
    // The identifier runs on across the reconnection.
    EXPECT_EQ(readTen(), Success);
    expectScriptDone();
}

TEST_F(TcpMasterTest, ResetInTheMiddleOfAReplyGivesConnectionClosed)
{
    // 23 bytes are announced and four of them come. The pause lets the master begin to wait for
    // the rest before the reset arrives.
    slave.expect(ReadRequest1).send("00 01 00 00 00 17 11 03 14 00").pause(20).resetConnection();
    slave.start();
    open(1000, 2);
    EXPECT_EQ(readTen(), ConnectionClosed);
    // One request in spite of two retries: a lost connection ends the transaction.
    EXPECT_EQ(master.getRequestCount(), 1u);
}

TEST_F(TcpMasterTest, SendingToAClosedPeerFailsWithoutSigpipe)
{
    slave.closeConnection();
    slave.start();
    open();
    ASSERT_TRUE(slave.waitDone());
    // The contents do not matter, since the peer has closed and nobody reads them.
    const uint8_t frame[12] = {};
    int result = 0;
    // The first send still lands in the kernel; the peer's reset fails a later one.
    for (int i = 0; i < 20 && result != -1; ++i) {
        result = master.sendFrame(frame, 12, 100);
        // Waits for the peer's reset to arrive, so that the next send meets a socket that already
        // has its error.
        waitForSocketError(master.fd(), 1000);
    }
    // Getting here is part of the check: the default action of SIGPIPE would have ended the
    // process.
    EXPECT_EQ(result, -1);
}

TEST_F(TcpMasterTest, FullSendBufferGivesSendTimeout)
{
    // A listener with the smallest receive buffer that never accepts nor reads.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int tiny = 1;
    // Set before listen so that connections taken on by the listener inherit it. The kernel raises
    // the 1 to its own minimum.
    setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &tiny, sizeof tiny);
    // Zeroed, so the port is 0 and bind picks a free one; getsockname below finds out which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // The kernel completes the handshake for queued connections, so openHost succeeds although
    // accept is never called.
    listen(listener, 1);
    socklen_t size = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    master.setReplyTimeout(20);
    master.setIpPort(ntohs(address.sin_port));
    ASSERT_EQ(master.openHost("127.0.0.1"), Success);
    uint8_t frame[260] = {};
    int result = 260;
    // A result of 260 means the whole frame went into the buffer. The loop ends at the first send
    // that does not fit, and its bound keeps a very large buffer from running it forever.
    for (int i = 0; i < 2000 && result == 260; ++i)
        result = master.sendFrame(frame, 260, 20);
    // 0 stands for no room within the time-out, as against -1 for a broken connection.
    EXPECT_EQ(result, 0);
    // Then single bytes, until five in a row find no room: on a busy machine
    // the peer's kernel may still take in bytes in flight, and so open room
    // for a short request, after the first time-out.
    for (int full = 0, i = 0; full < 5 && i < 20000; ++i)
        full = master.sendFrame(frame, 1, 20) == 0 ? full + 1 : 0;
    Stopwatch clock;
    // The request now finds no room for its first byte, so the transaction ends in the send and
    // never waits for a reply.
    EXPECT_EQ(readTen(), SendTimeout);
    EXPECT_LT(clock.elapsedMs(), 800);
    // A full buffer is no lost connection, and the link stays open.
    EXPECT_TRUE(master.isOpen());
    master.closeLink();
    close(listener);
}

// ---- Signals and descriptors ----

TEST_F(TcpMasterTest, SignalsDoNotShortenOrBreakWaits)
{
    // The second reply comes in eleven single bytes 8 ms apart, about 90 ms in all. That is inside
    // the 150 ms, but needs many separate waits for the signals to hit.
    slave.expect(ReadRequest1).acceptNext().expect(ReadRequest2).trickle(GoodReply2, 8);
    slave.start();
    open(150);
    // Lives to the end of the test, so signals interrupt the silent wait, the reconnection and the
    // trickled reply alike.
    AlarmStorm storm(2000);
    Stopwatch clock;
    EXPECT_EQ(readTen(), ReplyTimeout);
    // A wait that ended at the first interrupted call would return far too early.
    EXPECT_GE(clock.elapsedMs(), 140);
    // A wait that began again with its full time after each signal would run past this limit.
    EXPECT_LT(clock.elapsedMs(), 1000);
    EXPECT_EQ(readTen(), Success);
    EXPECT_EQ(delivered, "02 00 2A");
}

TEST_F(TcpMasterTest, ConnectTimeoutHoldsUnderSignals)
{
    FakeSynDropListener blackHole;
    ASSERT_TRUE(blackHole.ok());
    master.setReplyTimeout(200);
    master.setIpPort(blackHole.port());
    // Started before openHost, so that the wait for the connection is the call that gets
    // interrupted.
    AlarmStorm storm(2000);
    Stopwatch clock;
    EXPECT_EQ(master.openHost("127.0.0.1"), ConnectError);
    EXPECT_GE(clock.elapsedMs(), 180);
}

TEST_F(TcpMasterTest, DescriptorAbove1023Works)
{
    // The second request gets no answer on purpose: both a successful wait and one that times out
    // have to work on a high descriptor.
    slave.expect(ReadRequest1).send(GoodReply1).expect(ReadRequest2);
    slave.start();
    // Takes up the low numbers so that the next descriptor opened is a high one. The slave was
    // started before that.
    LowDescriptors low;
    if (!low.available())
        GTEST_SKIP() << "descriptor limit below 1200";
    // select() can only handle descriptors below 1024, the usual FD_SETSIZE, so the test means
    // something only from there on.
    ASSERT_GE(low.nextFree(), 1024);
    open(300);
    // Given back after the master has its socket; the rest of the test needs no high numbers.
    low.release();
    EXPECT_GE(master.fd(), 1024);
    EXPECT_EQ(readTen(), Success);
    Stopwatch clock;
    EXPECT_EQ(readTen(), ReplyTimeout);
    // A wait that failed on the high number at once would show as a time-out without the time.
    EXPECT_GE(clock.elapsedMs(), 250);
}

// ---- Device commands ----

struct CommandCase {
    // A std::string, because some rows build their text by repetition.
    std::string command;
    int registers; // -1: refused
};

TEST_F(TcpMasterTest, DeviceCommandRegisterCounts)
{
    // The text gets a carriage return if it lacks one and is padded to an even length. ABCDE makes
    // 6 bytes or 3 registers, ABCDEF 7 and then 8 bytes or 4 registers. 245 characters make 246
    // bytes or 123 registers, the most one write takes. 246 characters would need 124 and are
    // refused, as is the empty command.
    const CommandCase cases[] = {
        {"ABCDE", 3},
        {"ABCDEF", 4},
        {"ABCDE\r", 3},
        {std::string(245, 'x'), 123},
        {std::string(246, 'x'), -1},
        {std::string(245, 'x') + "\r", 123},
        {"", -1},
    };
    for (const CommandCase& c : cases) {
        // The length tells more than the text, which in some rows is 245 times the same letter.
        SCOPED_TRACE(c.command.size());
        FakeTcpSlave fake;
        if (c.registers > 0) {
            const int bytes = 2 * c.registers;
            // The seven are unit, function, two address bytes, two count bytes and the byte count.
            // For 123 registers that is 246 + 7 = 253, sent as 00 FD.
            const int length = bytes + 7;
            char head[64];
            // Only the head is compared byte by byte. The text after it is taken in by receive()
            // and checked at the end of the loop.
            snprintf(head, sizeof head, "00 01 00 00 %02X %02X 01 10 27 0F 00 %02X %02X", length >> 8, length & 0xFF,
                c.registers, bytes);
            fake.expect(head)
                .receive(static_cast<size_t>(bytes))
                .send("00 01 00 00 00 06 01 10 27 0F 00 03")
                .expect("00 02 00 00 00 06 01 03 27 0F 00 28")
                .send("00 02 00 00 00 05 01 03 02 00 00 4F 4B 0D 0A");
        }
        fake.start();
        InspectableTcp<MbusTcpMasterProtocol> m;
        m.setIpPort(fake.port());
        ASSERT_EQ(m.openHost("127.0.0.1"), Success);
        // Filled beforehand, so that an answer buffer left alone is not mistaken for a reply.
        char answer[256] = "unchanged";
        if (c.registers < 0) {
            EXPECT_EQ(m.sendDeviceCommand(c.command.c_str(), answer), IllegalArgument);
            // The length is checked before anything goes out, so a refused command is not counted
            // as a request.
            EXPECT_EQ(m.getRequestCount(), 0u);
            continue;
        }
        EXPECT_EQ(m.sendDeviceCommand(c.command.c_str(), answer), Success);
        // The text stands behind the 11-byte read reply, outside its announced length of 5, as 4F
        // 4B 0D 0A. The caller gets it without CR and LF.
        EXPECT_STREQ(answer, "OK");
        EXPECT_TRUE(fake.waitDone());
        EXPECT_EQ(fake.failures(), "");
        // The text, a carriage return where it had none, a NUL pad to an even length.
        const std::vector<uint8_t> sent = fake.received();
        // The text starts after 13 bytes: six of header, then unit, function, address, count and
        // byte count. received() also holds the read request, so the end is set by the register
        // count.
        std::string text(sent.begin() + 13, sent.begin() + 13 + 2 * c.registers);
        std::string wanted = c.command;
        // back() needs a string that is not empty; the empty command has left the loop above.
        if (wanted.back() != '\r')
            wanted += '\r';
        if (wanted.size() % 2 != 0)
            wanted += '\0';
        // Both are std::string, so the comparison includes the NUL pad, which a C string
        // comparison would not see.
        EXPECT_EQ(text, wanted);
    }
}

TEST_F(TcpMasterTest, DeviceCommandWithoutAnAnswerWaitingIsAnIoError)
{
    // 19 bytes are 13 of head and the six of ABCDE with its carriage return; 12 are the read
    // request. The read reply is well formed, but no text follows it.
    slave.receive(19).send("00 01 00 00 00 06 01 10 27 0F 00 03").receive(12).send("00 02 00 00 00 05 01 03 02 00 00");
    slave.start();
    open();
    char answer[256];
    EXPECT_EQ(master.sendDeviceCommand("ABCDE", answer), IoError);
}

} // namespace
