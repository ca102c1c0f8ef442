// SPDX-License-Identifier: MIT
#include <kelvane/ip/MbusUdpMasterProtocol.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ip/IpTestHelpers.h"
#include "ip/SocketFaultHooks.h"
#include "support/FakeUdpSlave.h"
#include "support/PeerSlaveProcess.h"

namespace {

// Drives the UDP master over loopback against a scripted fake slave and checks the bytes sent, the
// reply data delivered, the result code and the number of requests. A typical test scripts the
// fixture's slave, starts it, opens the master and calls readTen(), which leaves the reply data as
// hex in delivered. Transaction identifiers tie both sides together: a fresh master sends 1 first,
// and each attempt, retries included, takes the next number, so scripted frames must carry the
// matching one. Timing checks leave some slack around the configured waits.
const char* const ReadRequest1 = "00 01 00 00 00 06 11 03 00 6B 00 0A";
const char* const GoodReply1 = "00 01 00 00 00 05 11 03 02 00 2A";

// A loopback UDP port with nobody bound to it.
uint16_t unboundUdpPort()
{
    return PeerSlaveProcess::freeLoopbackPort();
}

// The slave is declared before the master, so the master is destroyed first, while its peer still
// exists.
class UdpMasterTest : public ::testing::Test {
protected:
    // Port 0 selects the fixture's slave. A failed ASSERT here leaves only this helper, so the
    // calling test carries on with a master that may not be open.
    void open(int timeoutMs = 1000, int retries = 0, uint16_t port = 0)
    {
        ASSERT_EQ(master.setReplyTimeout(timeoutMs), Success);
        ASSERT_EQ(master.setRetryCount(retries), Success);
        ASSERT_EQ(master.setIpPort(port != 0 ? port : slave.port()), Success);
        ASSERT_EQ(master.openHost("127.0.0.1"), Success);
    }

    MbusResult readTen(int unit = 17)
    {
        const uint8_t request[] = {0x00, 0x6B, 0x00, 0x0A};
        uint8_t reply[252] = {};
        int actual = -1;
        // The limit of 21 is one byte count plus ten registers of two bytes. It is an upper bound,
        // not an exact length: the good reply delivers just 3 bytes and still succeeds.
        const MbusResult r = master.transact(unit, 3, request, 4, reply, 21, &actual);
        delivered = deliveredHex(reply, actual);
        return r;
    }

    FakeUdpSlave slave;
    Inspectable<MbusUdpMasterProtocol> master;
    std::string delivered;
};

TEST_F(UdpMasterTest, FirstRequestIsByteExactAndReplyDataIsDelivered)
{
    slave.expect(ReadRequest1).send(GoodReply1);
    slave.start();
    open();
    EXPECT_EQ(readTen(), Success);
    EXPECT_EQ(delivered, "02 00 2A");
    EXPECT_EQ(master.getSuccessCount(), 1u);
    EXPECT_TRUE(slave.waitDone());
    EXPECT_EQ(slave.failures(), "");
}

struct UdpCase {
    const char* name;
    std::string reply; // to the request with transaction identifier 10
    MbusResult result;
    const char* delivered;
};

TEST_F(UdpMasterTest, ReplyChecksEndTheTransactionWithoutRetry)
{
    // These 9 bytes plus 291 zeros make 300, and the length field 0x0126 (294) agrees with that,
    // being 300 less the 6 bytes before the unit. Only the cut to 260 bytes makes the two
    // disagree.
    std::string truncated = "00 0A 00 00 01 26 11 03 FF";
    for (int i = 0; i < 291; ++i)
        truncated += " 00";
    // 23 data bytes where 21 were asked for.
    std::string overlong = "00 0A 00 00 00 19 11 03 16";
    for (int i = 0; i < 22; ++i)
        overlong += " 00";
    const UdpCase cases[] = {
        {"good", "00 0A 00 00 00 05 11 03 02 00 2A", Success, "02 00 2A"},
        {"transaction id 0", "00 00 00 00 00 05 11 03 02 00 2A", Success, "02 00 2A"},
        {"length field 0", "00 0A 00 00 00 00 11 03 02 00 2A", Success, "02 00 2A"},
        {"unit 0", "00 0A 00 00 00 05 00 03 02 00 2A", Success, "02 00 2A"},
        {"9 bytes", "00 0A 00 00 00 03 11 03 07", Success, "07"},
        {"8 bytes", "00 0A 00 00 00 02 11 03", InvalidReply, ""},
        {"empty datagram", "", IoError, ""},
        {"length 5 on 12 bytes", "00 0A 00 00 00 05 11 03 03 00 2A 00", InvalidReply, ""},
        {"cut to 260 bytes", truncated, InvalidReply, ""},
        {"protocol id 1", "00 0A 00 01 00 05 11 03 02 00 2A", InvalidMbapId, ""},
        {"more data than asked for", overlong, InvalidReply, ""},
        {"unit 18", "00 0A 00 00 00 05 12 03 02 00 2A", InvalidFrame, ""},
        {"wrong function", "00 0A 00 00 00 05 11 04 02 00 2A", InvalidFrame, ""},
        {"exception, any length", "00 0A 00 00 00 63 11 83 02", IllegalDataAddressResponse, ""},
    };
    for (const UdpCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeUdpSlave fake;
        fake.expect("00 0A 00 00 00 06 11 03 00 6B 00 0A").send(c.reply);
        fake.start();
        Inspectable<MbusUdpMasterProtocol> m;
        m.setRetryCount(2);
        m.setReplyTimeout(1000);
        m.setIpPort(fake.port());
        ASSERT_EQ(m.openHost("127.0.0.1"), Success);
        // The next request takes 9 + 1 = 10, the 00 0A in the scripted frames. A reply with
        // identifier 0 is accepted as well.
        m.transactionId = 9;
        const uint8_t request[] = {0x00, 0x6B, 0x00, 0x0A};
        uint8_t reply[252] = {};
        int actual = -1;
        EXPECT_EQ(m.transact(17, 3, request, 4, reply, 21, &actual), c.result);
        EXPECT_EQ(deliveredHex(reply, actual), c.delivered);
        // Two retries are allowed, so a count of 1 shows that a bad reply ends the transaction at
        // once.
        EXPECT_EQ(m.getRequestCount(), 1u);
        EXPECT_TRUE(fake.waitDone());
        EXPECT_EQ(fake.failures(), "");
    }
}

TEST_F(UdpMasterTest, DatagramOfAnEarlierTransactionIsSkippedAndTheReplyAwaited)
{
    slave.expect("00 07 00 00 00 06 11 03 00 6B 00 0A")
        .send("00 05 00 00 00 05 11 03 02 00 99")
        .send("00 07 00 00 00 05 11 03 02 00 2A");
    slave.start();
    open(1000);
    // The request goes out as 7. The datagram numbered 5 is neither an error nor an answer, so the
    // wait goes on without a second request.
    master.transactionId = 6;
    EXPECT_EQ(readTen(), Success);
    EXPECT_EQ(delivered, "02 00 2A");
    EXPECT_EQ(master.getRequestCount(), 1u);
}

TEST_F(UdpMasterTest, LengthsBeyondAPduAreRefusedBeforeAnythingIsSent)
{
    open();
    uint8_t data[300] = {};
    // A PDU holds at most 253 bytes including the function code, which leaves 252 for data. The
    // first call exceeds that with the request, the second with the expected reply; neither uses
    // up a transaction identifier.
    EXPECT_EQ(master.transact(1, 16, data, 253, data, 4, nullptr), IllegalArgument);
    EXPECT_EQ(master.transact(1, 3, data, 4, data, 253, nullptr), IllegalArgument);
    EXPECT_EQ(master.getRequestCount(), 0u);
    EXPECT_EQ(master.transactionId, 0);
}

TEST_F(UdpMasterTest, SilentSlaveGetsThreeRequestsWithConsecutiveIds)
{
    slave.receive().receive().receive();
    slave.start();
    open(100, 2);
    Stopwatch clock;
    EXPECT_EQ(readTen(), ReplyTimeout);
    // One request and two retries wait 100 ms each, about 300 ms in total.
    EXPECT_GE(clock.elapsedMs(), 270);
    EXPECT_LT(clock.elapsedMs(), 2400);
    EXPECT_TRUE(slave.waitDone());
    const auto datagrams = slave.datagrams();
    ASSERT_EQ(datagrams.size(), 3u);
    EXPECT_EQ(toHex(datagrams[0]), ReadRequest1);
    EXPECT_EQ(toHex(datagrams[1]), "00 02 00 00 00 06 11 03 00 6B 00 0A");
    EXPECT_EQ(toHex(datagrams[2]), "00 03 00 00 00 06 11 03 00 6B 00 0A");
    EXPECT_TRUE(master.isOpen());
}

TEST_F(UdpMasterTest, NobodyListeningOpensAndTimesOut)
{
    // UDP has no handshake, so opening succeeds with nobody there. The lower time bound matters
    // too: a port-unreachable notice from the system must not end the wait early.
    open(100, 0, unboundUdpPort());
    Stopwatch clock;
    EXPECT_EQ(readTen(), ReplyTimeout);
    EXPECT_GE(clock.elapsedMs(), 80);
    EXPECT_LT(clock.elapsedMs(), 800);
}

TEST_F(UdpMasterTest, LateReplyToAnEarlierAttemptIsDiscardedBeforeTheNextSend)
{
    // The gap holds the retry back until the late reply is surely waiting.
    slave.expect(ReadRequest1)
        .pause(150)
        .send(GoodReply1)
        .expect("00 02 00 00 00 06 11 03 00 6B 00 0A")
        .send("00 02 00 00 00 05 11 03 02 00 2B");
    slave.start();
    // The first attempt gives up after 100 ms and its reply leaves the slave after 150 ms, well
    // before the 700 ms gap lets the retry go. The differing last bytes, 2A and 2B, show which
    // reply was delivered.
    master.setRequestGap(700);
    open(100, 1);
    EXPECT_EQ(readTen(), Success);
    EXPECT_EQ(delivered, "02 00 2B");
    EXPECT_EQ(master.getRequestCount(), 2u);
    EXPECT_TRUE(slave.waitDone());
    EXPECT_EQ(slave.failures(), "");
}

TEST_F(UdpMasterTest, DatagramsFromAnotherPortAreIgnored)
{
    // The foreign datagrams carry the right identifier and a valid frame, so only their source
    // port can rule them out. The second read gets nothing else and must run into its timeout.
    slave.expect(ReadRequest1)
        .sendFromOtherPort("00 01 00 00 00 05 11 03 02 00 99")
        .pause(30)
        .send(GoodReply1)
        .expect("00 02 00 00 00 06 11 03 00 6B 00 0A")
        .sendFromOtherPort("00 02 00 00 00 05 11 03 02 00 2A");
    slave.start();
    open(300);
    EXPECT_EQ(readTen(), Success);
    EXPECT_EQ(delivered, "02 00 2A");
    Stopwatch clock;
    EXPECT_EQ(readTen(), ReplyTimeout);
    EXPECT_GE(clock.elapsedMs(), 250);
    EXPECT_LT(clock.elapsedMs(), 2000);
}

TEST_F(UdpMasterTest, ConnectionResetIsAConnectError)
{
    slave.expect(ReadRequest1).send(GoodReply1);
    slave.start();
    open();
    // The hook needs the descriptor, which exists only once the master is open.
    failNextRecvfrom(master.fd(), ECONNRESET);
    EXPECT_EQ(readTen(), ConnectError);
    EXPECT_TRUE(master.isOpen());
    // No socket has descriptor -1, so a fault left armed can't hit a later test that reuses the
    // same number.
    failNextRecvfrom(-1, 0);
}

TEST_F(UdpMasterTest, OtherReceiveFailuresAreIoErrors)
{
    slave.expect(ReadRequest1).send(GoodReply1);
    slave.start();
    open();
    failNextRecvfrom(master.fd(), ENOMEM);
    EXPECT_EQ(readTen(), IoError);
    failNextRecvfrom(-1, 0);
}

TEST_F(UdpMasterTest, SignalsDoNotShortenTheWait)
{
    slave.receive();
    slave.start();
    open(150);
    // A signal can interrupt a blocking wait with EINTR. The master must then wait for the
    // remaining time, not return early; the storm lives until the end of the test and so covers
    // the whole read.
    AlarmStorm storm(2000);
    Stopwatch clock;
    EXPECT_EQ(readTen(), ReplyTimeout);
    EXPECT_GE(clock.elapsedMs(), 140);
}

TEST_F(UdpMasterTest, RequestGapSpacesTheRequests)
{
    slave.serveMbap("03 02 00 2A");
    slave.start();
    master.setRequestGap(100);
    open();
    Stopwatch clock;
    EXPECT_EQ(readTen(), Success);
    EXPECT_LT(clock.elapsedMs(), 90);
    EXPECT_EQ(readTen(), Success);
    EXPECT_EQ(readTen(), Success);
    // The first request goes out without delay, so three reads contain two gaps of 100 ms. The
    // bound of 195 allows 5 ms for timer rounding.
    EXPECT_GE(clock.elapsedMs(), 195);
}

// An fd_set holds descriptors below FD_SETSIZE, commonly 1024, so a wait built on select() would
// fail here.
TEST_F(UdpMasterTest, DescriptorAbove1023Works)
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 1200) {
        // An unprivileged process can raise its soft limit only as far as the hard one, hence the
        // skip below if that is too low.
        limit.rlim_cur = limit.rlim_max < 1200 ? limit.rlim_max : 1200;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur < 1200)
        GTEST_SKIP() << "descriptor limit below 1200";
    slave.expect(ReadRequest1).send(GoodReply1);
    slave.start();
    std::vector<int> fillers;
    // New descriptors take the lowest free number, so filling up to 1100 pushes the master's
    // socket past 1023. The loop also ends when open fails with -1.
    for (int fd = 0; fd >= 0 && fd < 1100;) {
        // The fixture's own open() hides the system call, so the leading :: is needed.
        fd = ::open("/dev/null", O_RDONLY);
        if (fd >= 0)
            fillers.push_back(fd);
    }
    open(300);
    for (int fd : fillers)
        close(fd);
    EXPECT_GE(master.fd(), 1024);
    EXPECT_EQ(readTen(), Success);
    // The script holds a single reply, so this read covers the expiring wait on a high descriptor
    // as well.
    EXPECT_EQ(readTen(), ReplyTimeout);
}

} // namespace
