// SPDX-License-Identifier: MIT
#include <kelvane/ip/MbusIpClientBase.h>

#include <gtest/gtest.h>
#include <memory>

#include "ip/IpTestHelpers.h"
#include "ip/SocketFaultHooks.h"
#include "support/FakeTcpSlave.h"
#include "support/FakeUdpSlave.h"
#include <kelvane/ip/MbusAsciiOverTcpMasterProtocol.h>
#include <kelvane/ip/MbusRtuOverTcpMasterProtocol.h>
#include <kelvane/ip/MbusTcpMasterProtocol.h>
#include <kelvane/ip/MbusUdpMasterProtocol.h>

namespace {

// Checks what the IP transports share: ports and setters, name look-up, opening and closing, the
// transaction id and the gap between requests. Most tests use the TCP or the UDP master as the
// example, and the UDP one wherever an open should succeed with no peer answering. Settings are
// made on a closed link, then the link is opened, and timing is measured with a stopwatch around
// the one call of interest. The reads only need to succeed, as the values are checked elsewhere.
MbusResult readOneRegister(MbusMasterFunctions& master)
{
    const uint8_t request[] = {0x00, 0x00, 0x00, 0x01};
    uint8_t reply[8] = {};
    // Three bytes are one count byte and one register. The null pointer says that the caller does
    // not want the delivered length.
    return master.transact(1, 3, request, 4, reply, 3, nullptr);
}

TEST(IpClientBaseTest, DefaultPorts)
{
    // A temporary is enough, since the default is there before anything is opened.
    EXPECT_EQ(MbusTcpMasterProtocol().getIpPort(), 502);
    EXPECT_EQ(MbusUdpMasterProtocol().getIpPort(), 502);
    EXPECT_EQ(MbusRtuOverTcpMasterProtocol().getIpPort(), 1100);
    EXPECT_EQ(MbusAsciiOverTcpMasterProtocol().getIpPort(), 23);
}

TEST(IpClientBaseTest, SettersWorkOnlyWhileClosed)
{
    // Never started: a UDP open sends nothing, so only the port number is needed.
    FakeUdpSlave slave;
    MbusUdpMasterProtocol master;
    // Both ends of the port range are taken, 0 included.
    EXPECT_EQ(master.setIpPort(0), Success);
    EXPECT_EQ(master.setIpPort(65535), Success);
    EXPECT_EQ(master.getIpPort(), 65535);
    EXPECT_EQ(master.setCloseTimeout(100000), Success);
    EXPECT_EQ(master.setCloseTimeout(1), Success);
    // The range is 1 to 100000, so these are its two outer neighbours and a negative value.
    for (int refused : {0, -1, 100001}) {
        EXPECT_EQ(master.setCloseTimeout(refused), IllegalArgument);
    }
    ASSERT_EQ(master.setIpPort(slave.port()), Success);
    ASSERT_EQ(master.openHost("127.0.0.1"), Success);
    EXPECT_EQ(master.setIpPort(503), IllegalState);
    EXPECT_EQ(master.setCloseTimeout(500), IllegalState);
    // The range is checked before the state.
    EXPECT_EQ(master.setCloseTimeout(0), IllegalArgument);
    EXPECT_EQ(master.openHost("127.0.0.1"), IllegalState);
    // The refused 503 must not have been stored.
    EXPECT_EQ(master.getIpPort(), slave.port());
}

TEST(IpClientBaseTest, DottedAddressesNeverReachTheResolver)
{
    MbusUdpMasterProtocol master;
    const int before = resolverCalls();
    for (const char* host : {"127.0.0.1", "192.0.2.10", "255.255.255.255", "10.1"}) {
        EXPECT_EQ(master.openHost(host), Success) << host;
        // An open master refuses a second openHost, so the link is closed before the next address.
        master.closeLink();
    }
    // Compared with the count taken at the start, because other tests in the process may already
    // have used the resolver.
    EXPECT_EQ(resolverCalls(), before);
}

TEST(IpClientBaseTest, HostNamesAreResolved)
{
    FakeTcpSlave slave;
    slave.serveMbap("03 02 00 2A");
    slave.start();
    MbusTcpMasterProtocol master;
    master.setIpPort(slave.port());
    const int before = resolverCalls();
    ASSERT_EQ(master.openHost("localhost"), Success);
    // One look-up serves the whole open, however many addresses the name yields.
    EXPECT_EQ(resolverCalls(), before + 1);
    EXPECT_EQ(readOneRegister(master), Success);
}

TEST(IpClientBaseTest, UnknownHostIsAConnectErrorAndLeavesTheLinkClosed)
{
    MbusTcpMasterProtocol master;
    // The .invalid top-level domain is reserved and never resolves.
    EXPECT_EQ(master.openHost("no-such-host.invalid"), ConnectError);
    EXPECT_FALSE(master.isOpen());
    // The port setter works only while closed, so its success confirms the state from another
    // side.
    EXPECT_EQ(master.setIpPort(1502), Success);
    // A missing host is a wrong argument, not a failed connection.
    EXPECT_EQ(master.openHost(nullptr), IllegalArgument);
}

TEST(IpClientBaseTest, CloseWithoutTimeoutIsImmediateAndRepeatable)
{
    FakeTcpSlave slave;
    // The script waits for a further connection that never comes, so the peer stays connected and
    // silent.
    slave.acceptNext();
    slave.start();
    MbusTcpMasterProtocol master;
    master.setIpPort(slave.port());
    ASSERT_EQ(master.openHost("127.0.0.1"), Success);
    Stopwatch clock;
    master.closeLink();
    // The second call finds the link closed already and has to do nothing.
    master.closeLink();
    EXPECT_LT(clock.elapsedMs(), 100);
    EXPECT_FALSE(master.isOpen());
}

TEST(IpClientBaseTest, CloseTimeoutWaitsForASilentPeer)
{
    FakeTcpSlave slave;
    slave.acceptNext();
    slave.start();
    MbusTcpMasterProtocol master;
    master.setIpPort(slave.port());
    // Without this setting the close does not wait, as the test above shows. With it the close
    // gives the peer up to 200 ms to close its side.
    ASSERT_EQ(master.setCloseTimeout(200), Success);
    ASSERT_EQ(master.openHost("127.0.0.1"), Success);
    Stopwatch clock;
    master.closeLink();
    EXPECT_GE(clock.elapsedMs(), 180);
    EXPECT_LT(clock.elapsedMs(), 1500);
    EXPECT_FALSE(master.isOpen());
}

TEST(IpClientBaseTest, CloseTimeoutDoesNotHoldADatagramSocket)
{
    // No connection, so no peer that could answer the shutdown.
    MbusUdpMasterProtocol master;
    ASSERT_EQ(master.setCloseTimeout(2000), Success);
    ASSERT_EQ(master.openHost("127.0.0.1"), Success);
    Stopwatch clock;
    master.closeLink();
    // Far below the 2000 ms set, so the wait was left out and not merely cut short.
    EXPECT_LT(clock.elapsedMs(), 500);
}

TEST(IpClientBaseTest, CloseTimeoutEndsWhenThePeerCloses)
{
    FakeTcpSlave slave;
    // The slave first sees the master's shutdown and then closes its own side, which is the answer
    // the master waits for.
    slave.awaitPeerClose().closeConnection();
    slave.start();
    MbusTcpMasterProtocol master;
    master.setIpPort(slave.port());
    ASSERT_EQ(master.setCloseTimeout(2000), Success);
    ASSERT_EQ(master.openHost("127.0.0.1"), Success);
    Stopwatch clock;
    master.closeLink();
    EXPECT_LT(clock.elapsedMs(), 500);
    EXPECT_TRUE(slave.waitDone());
    EXPECT_EQ(slave.failures(), "");
}

TEST(IpClientBaseTest, DestroyingAnOpenMasterClosesItsSocket)
{
    FakeTcpSlave slave;
    slave.awaitPeerClose();
    slave.start();
    // Held by pointer so that the master can be destroyed while the slave is still there to notice
    // it.
    auto master = std::make_unique<MbusTcpMasterProtocol>();
    master->setIpPort(slave.port());
    ASSERT_EQ(master->openHost("127.0.0.1"), Success);
    master.reset();
    // The script ends only when the slave sees the connection close, so a leaked socket would run
    // into the 2000 ms.
    EXPECT_TRUE(slave.waitDone(2000));
    EXPECT_EQ(slave.failures(), "");
}

TEST(IpClientBaseTest, TransactionIdRunsOnAcrossCloseAndOpen)
{
    FakeTcpSlave slave;
    // The second connection expects id 00 02: the counter belongs to the master and not to the
    // connection.
    slave.expect("00 01 00 00 00 06 01 03 00 00 00 01")
        .send("00 01 00 00 00 05 01 03 02 00 2A")
        .acceptNext()
        .expect("00 02 00 00 00 06 01 03 00 00 00 01")
        .send("00 02 00 00 00 05 01 03 02 00 2A");
    slave.start();
    MbusTcpMasterProtocol master;
    master.setIpPort(slave.port());
    ASSERT_EQ(master.openHost("127.0.0.1"), Success);
    EXPECT_EQ(readOneRegister(master), Success);
    master.closeLink();
    ASSERT_EQ(master.openHost("127.0.0.1"), Success);
    EXPECT_EQ(readOneRegister(master), Success);
    EXPECT_TRUE(slave.waitDone());
    EXPECT_EQ(slave.failures(), "");
}

TEST(IpClientBaseTest, RequestGapRunsFromTheLastRequestWhateverTheGapWas)
{
    FakeUdpSlave slave;
    slave.serveMbap("03 02 00 2A");
    slave.start();
    MbusUdpMasterProtocol master;
    master.setIpPort(slave.port());
    // The gap is changed between a close and an open. An ASSERT in here leaves only the lambda,
    // not the test.
    auto reopenWithGap = [&](int gapMs) {
        master.closeLink();
        ASSERT_EQ(master.setRequestGap(gapMs), Success);
        ASSERT_EQ(master.openHost("127.0.0.1"), Success);
    };
    // This request puts the end of the gap 300 ms ahead, and the next steps run well inside that
    // time.
    reopenWithGap(300);
    EXPECT_EQ(readOneRegister(master), Success);
    // Requests without a gap start the gap afresh each time, at "now + 0"...
    reopenWithGap(0);
    EXPECT_EQ(readOneRegister(master), Success);
    // ...so the first request after the gap is back does not wait for the old one.
    reopenWithGap(300);
    // Started just before the first request, so both limits below count from the same moment.
    Stopwatch clock;
    EXPECT_EQ(readOneRegister(master), Success);
    // A leftover of the first 300 ms gap would hold this request back beyond 150 ms.
    EXPECT_LT(clock.elapsedMs(), 150);
    EXPECT_EQ(readOneRegister(master), Success);
    // The second request has to wait out the gap begun by the one before it, so about 300 ms have
    // passed in all.
    EXPECT_GE(clock.elapsedMs(), 290);
}

} // namespace
