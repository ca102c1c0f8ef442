// SPDX-License-Identifier: MIT
// IPv6: literals (with and without a scope) and the four IP transports over
// ::1, byte-exact against the fake slaves and for reads and writes against
// pymodbus, through the classes and through the flat interface.
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "ip/IpTestHelpers.h"
#include "ip/SocketFaultHooks.h"
#include "support/FakeSynDropListener.h"
#include "support/FakeTcpSlave.h"
#include "support/FakeUdpSlave.h"
#include "support/PeerSlaveProcess.h"
#include <kelvane/flat/MbusMasterFlat.h>
#include <kelvane/ip/MbusAsciiOverTcpMasterProtocol.h>
#include <kelvane/ip/MbusRtuOverTcpMasterProtocol.h>
#include <kelvane/ip/MbusTcpMasterProtocol.h>
#include <kelvane/ip/MbusUdpMasterProtocol.h>

namespace {

// Opens masters on IPv6 addresses and on names with several addresses, then proves the link with a
// register read whose value is known. The fake slaves take scripts of hex bytes, so ASCII frames
// are first turned from text into hex. In the fake-slave tests the port is set before the open,
// because an open master refuses the setter. The tests with a faked name put their address list in
// place just before the open, since that is when the name is looked up. The parameterised tests at
// the end run once per transport against a separate peer process.
std::string textHex(const std::string& text)
{
    return toHex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Register numbers start at 1 here while the wire starts at 0, so register 1 goes out as address
// 00 00. Taking the base class lets one helper serve every transport.
MbusResult readOne(MbusMasterFunctions& master, int16_t* value)
{
    return master.readHoldingRegisters(1, 1, value, 1);
}

// The frames are held as std::string because two of the rows build them at run time; kind is also
// the key given to makeIpMaster.
struct StreamCase {
    const char* kind;
    std::string request; // reading holding register 1 of slave 1
    std::string reply;   // with the value 42
};

TEST(Ipv6Test, EveryStreamFramingReachesAFakeSlaveOnLoopback)
{
    // The same read in three framings. The LRC is the two's complement of the byte sum: 01+03+01 =
    // 05 gives FB for the request, 01+03+02+2A = 30 gives D0 for the reply.
    const StreamCase cases[] = {
        {"tcp", "00 01 00 00 00 06 01 03 00 00 00 01", "00 01 00 00 00 05 01 03 02 00 2A"},
        {"rtu-over-tcp", "01 03 00 00 00 01 84 0A", "01 03 02 00 2A 39 9B"},
        {"ascii-over-tcp", textHex(":010300000001FB\r\n"), textHex(":010302002AD0\r\n")},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.kind);
        FakeTcpSlave slave(AF_INET6);
        slave.expect(c.request).send(c.reply);
        slave.start();
        auto master = makeIpMaster(c.kind);
        master->setIpPort(slave.port());
        ASSERT_EQ(master->openHost("::1"), Success);
        int16_t value = 0;
        EXPECT_EQ(readOne(*master, &value), Success);
        EXPECT_EQ(value, 42);
        // The script has to have ended before failures() is read, or a late mismatch would be
        // missed.
        EXPECT_TRUE(slave.waitDone());
        EXPECT_EQ(slave.failures(), "");
    }
}

TEST(Ipv6Test, UdpRepliesComeBackFromTheSlaveOnLoopback)
{
    FakeUdpSlave slave(AF_INET6);
    // Both datagrams carry the right transaction id and differ in port and value, so taking the
    // stranger's one would show as 7 instead of 42.
    slave.expect("00 01 00 00 00 06 01 03 00 00 00 01")
        .sendFromOtherPort("00 01 00 00 00 05 01 03 02 00 07")
        .send("00 01 00 00 00 05 01 03 02 00 2A");
    slave.start();
    MbusUdpMasterProtocol master;
    master.setIpPort(slave.port());
    ASSERT_EQ(master.openHost("::1"), Success);
    int16_t value = 0;
    // The datagram from the other port is not the slave's.
    EXPECT_EQ(readOne(master, &value), Success);
    EXPECT_EQ(value, 42);
    EXPECT_TRUE(slave.waitDone());
    EXPECT_EQ(slave.failures(), "");
}

TEST(Ipv6Test, ScopedLinkLocalLiteralsAreTakenWithTheirInterface)
{
    // A datagram socket connects nowhere, so the address opens without any
    // traffic; loopback has no link-local address to talk to.
    MbusUdpMasterProtocol master;
    // The part after the percent sign names the interface, so this line needs one called lo, as
    // Linux has.
    EXPECT_EQ(master.openHost("fe80::1%lo"), Success);
    MbusUdpMasterProtocol unknown;
    // An interface that does not exist makes the literal unusable: the open fails with
    // ConnectError, not IllegalArgument, and the link stays closed.
    EXPECT_EQ(unknown.openHost("fe80::1%no-such-interface"), ConnectError);
    EXPECT_FALSE(unknown.isOpen());
}

TEST(Ipv6Test, NobodyListeningIsAConnectErrorAndLeavesTheLinkClosed)
{
    MbusTcpMasterProtocol master;
    master.setIpPort(PeerSlaveProcess::freeLoopbackPort());
    EXPECT_EQ(master.openHost("::1"), ConnectError);
    EXPECT_FALSE(master.isOpen());
}

// A name with both kinds of address: a refused one is passed over for the next.
TEST(Ipv6Test, NameAddressesAreTriedInTheResolversOrder)
{
    // slaveFamily is the one family with a listener; addresses is the order in which the faked
    // name yields them.
    struct OrderCase {
        int slaveFamily;
        std::vector<std::string> addresses;
    };
    // In the first two rows the leading address is refused and the second one connects. In the
    // third the leading address already has the listener.
    const OrderCase cases[] = {
        {AF_INET, {"::1", "127.0.0.1"}},
        {AF_INET6, {"127.0.0.1", "::1"}},
        {AF_INET6, {"::1", "127.0.0.1"}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.addresses.front());
        FakeTcpSlave slave(c.slaveFamily);
        slave.serveMbap("03 02 00 2A");
        slave.start();
        MbusTcpMasterProtocol master;
        master.setIpPort(slave.port());
        // The list must be in place before openHost, which does the look-up.
        resolveNameAs("both.kelvane.test", c.addresses);
        ASSERT_EQ(master.openHost("both.kelvane.test"), Success);
        resolveNameAs("", {});
        int16_t value = 0;
        EXPECT_EQ(readOne(master, &value), Success);
        EXPECT_EQ(value, 42);
        // One connection at the slave shows that the attempt that succeeded is the one the read
        // then used.
        EXPECT_EQ(slave.connections(), 1);
    }
}

TEST(Ipv6Test, AnAddressThatNeverAnswersHandsTheNextOneItsTurnWithinTheTimeout)
{
    // The first address never answers; the second is tried while the first
    // still waits, and connects well within the one time-out.
    FakeSynDropListener silent;
    ASSERT_TRUE(silent.ok());
    // A master has one port for all addresses of a name, so the IPv6 slave takes the number the
    // silent IPv4 listener already holds. The two families keep them apart.
    FakeTcpSlave slave(AF_INET6, silent.port());
    slave.serveMbap("03 02 00 2A");
    slave.start();
    MbusTcpMasterProtocol master;
    master.setReplyTimeout(2000);
    master.setIpPort(silent.port());
    resolveNameAs("both.kelvane.test", {"127.0.0.1", "::1"});
    Stopwatch clock;
    EXPECT_EQ(master.openHost("both.kelvane.test"), Success);
    resolveNameAs("", {});
    // Had the second address waited for the first to use up its 2000 ms, the open could not end
    // below 1500.
    EXPECT_LT(clock.elapsedMs(), 1500);
    int16_t value = 0;
    EXPECT_EQ(readOne(master, &value), Success);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(slave.connections(), 1);
}

TEST(Ipv6Test, NoAddressAnsweringIsAConnectErrorAfterTheOneTimeout)
{
    FakeSynDropListener silent;
    ASSERT_TRUE(silent.ok());
    MbusTcpMasterProtocol master;
    master.setReplyTimeout(300);
    master.setIpPort(silent.port());
    // Three attempts at the same silent listener share the 300 ms of the whole open.
    resolveNameAs("both.kelvane.test", {"127.0.0.1", "127.0.0.1", "127.0.0.1"});
    Stopwatch clock;
    EXPECT_EQ(master.openHost("both.kelvane.test"), ConnectError);
    resolveNameAs("", {});
    // The 20 ms below the time-out allow for timer rounding; a much earlier return would mean the
    // open gave up too soon.
    EXPECT_GE(clock.elapsedMs(), 280);
    EXPECT_LT(clock.elapsedMs(), 2000);
    EXPECT_FALSE(master.isOpen());
}

TEST(Ipv6Test, AddressInBracketsIsAccepted)
{
    FakeTcpSlave slave(AF_INET6);
    slave.serveMbap("03 02 00 2A");
    slave.start();
    MbusTcpMasterProtocol master;
    master.setIpPort(slave.port());
    // Brackets are how URLs write an IPv6 address; they have to come off before the literal can be
    // parsed.
    ASSERT_EQ(master.openHost("[::1]"), Success);
    int16_t value = 0;
    EXPECT_EQ(readOne(master, &value), Success);
    EXPECT_EQ(value, 42);
}

// The parameter is the transport's name. It picks both the kind of slave started and the master
// that talks to it, so the two match.
class Ipv6PeerTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // peer that did not start.
        ASSERT_TRUE(peer.startOnFreePort(GetParam(), {"--host", "::1"})) << "pymodbus slave did not start";
    }

    // GoogleTest builds a new fixture for each test, so what one test writes is not seen by the
    // next.
    PeerSlaveProcess peer;
};

TEST_P(Ipv6PeerTest, ReadsAndWritesThroughTheClasses)
{
    auto master = makeIpMaster(GetParam());
    master->setReplyTimeout(2000);
    master->setIpPort(peer.port());
    ASSERT_EQ(master->openHost("::1"), Success);
    int16_t values[4] = {};
    // The expected values are the peer's own preset registers, so they have to agree with the data
    // it starts with.
    ASSERT_EQ(master->readHoldingRegisters(1, 1, values, 4), Success);
    EXPECT_EQ(values[0], 0x1234);
    EXPECT_EQ(values[3], 100);
    // A negative value checks that the sign survives the trip: -7 travels as FF F9.
    const int16_t written[2] = {-7, 4711};
    ASSERT_EQ(master->writeMultipleRegisters(1, 501, written, 2), Success);
    // The read goes into the array of the first read, where 0x1234 stood, so old contents cannot
    // pass for the written values.
    ASSERT_EQ(master->readHoldingRegisters(1, 501, values, 2), Success);
    EXPECT_EQ(values[0], -7);
    EXPECT_EQ(values[1], 4711);
}

TEST_P(Ipv6PeerTest, ReadsAndWritesThroughTheFlatInterface)
{
    // A std::string makes the comparisons below compare text; with the bare pointers == would
    // compare addresses.
    const std::string kind = GetParam();
    // The last branch takes whatever kind is left over, so a kind added to the list at the end
    // needs a branch of its own here.
    MbusMasterHandle handle = kind == "tcp" ? mbusMasterCreateTcp()
        : kind == "udp"                     ? mbusMasterCreateUdp()
        : kind == "rtu-over-tcp"            ? mbusMasterCreateRtuOverTcp()
                                            : mbusMasterCreateAsciiOverTcp();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(mbusMasterSetIpPort(handle, peer.port()), Success);
    ASSERT_EQ(mbusMasterOpenHost(handle, "::1"), Success);
    const int16_t written[1] = {1234};
    EXPECT_EQ(mbusMasterWriteMultipleRegisters(handle, 1, 601, written, 1), Success);
    int16_t value = 0;
    EXPECT_EQ(mbusMasterReadHoldingRegisters(handle, 1, 601, &value, 1), Success);
    EXPECT_EQ(value, 1234);
    // The handle belongs to the caller. It is destroyed here with its link still open, without a
    // separate close.
    mbusMasterDestroy(handle);
}

// Four kinds and two test bodies give eight tests.
INSTANTIATE_TEST_SUITE_P(Transports, Ipv6PeerTest, ::testing::Values("tcp", "udp", "rtu-over-tcp", "ascii-over-tcp"),
    [](const ::testing::TestParamInfo<const char*>& info) {
        // GoogleTest allows only letters, digits and underscores in these names, so rtu-over-tcp
        // becomes rtuovertcp.
        std::string name = info.param;
        name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
        return name;
    });

} // namespace
