// SPDX-License-Identifier: MIT
// The tool with an IPv6 HOST: no option changes, the summary shows the host as
// given, reads and writes work over MODBUS/TCP, MODBUS UDP and RTU over TCP
// against pymodbus serving on ::1, and the request is byte-exact.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/AppTestSupport.h"
#include "app/PeerCases.h"
#include "support/FakeTcpSlave.h"
#include "support/PeerSlaveProcess.h"

namespace {

// Runs the tool against a pymodbus slave on ::1, once for each link in the suite's parameter list,
// and once against a scripted slave that listens on IPv6. The fixture starts the peer before each
// test body, and command puts the peer's port into the arguments, so it is of use only after SetUp
// has succeeded. One test pins the complete output of a poll; another writes values in one run of
// the tool and reads them back in a second, so the peer has to keep them in between.
struct Link {
    const char* peerKind; // pymodbus_slave.py
    const char* protocol; // -m
    const char* title;    // in the summary
};

// Readable test names in ctest.
void PrintTo(const Link& link, std::ostream* os)
{
    *os << link.protocol;
}

// Each test gets a new fixture and with it a new peer, so values written by one test are not seen
// by another.
class Ipv6HostTest : public ::testing::TestWithParam<Link> {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs the tool against a
    // port without a slave.
    void SetUp() override
    {
        ASSERT_TRUE(peer.startOnFreePort(GetParam().peerKind, {"--host", "::1"})) << "pymodbus slave did not start";
    }

    // Options go before the host and write values after it. The address is passed without
    // brackets, since the port travels separately in -p.
    std::vector<std::string> command(
        const std::vector<std::string>& options, const std::vector<std::string>& values = {}) const
    {
        std::vector<std::string> args{"-m", GetParam().protocol, "-p", std::to_string(peer.port())};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("::1");
        args.insert(args.end(), values.begin(), values.end());
        return args;
    }

    PeerSlaveProcess peer;
};

TEST_P(Ipv6HostTest, OnePollShowsTheHostAsGivenAndTheValues)
{
    const ProcessResult result = runKelvane(command({"-1", "-r", "1", "-c", "4"}));
    // Registers print as signed 16-bit numbers: 0x1234 is 4660 and 0xFFFF is -1.
    EXPECT_EQ(result.out,
        bannerText + "Protocol configuration: " + GetParam().title +
            ", FC3\n"
            "Slave configuration...: address = 1, start reference = 1, count = 4\n"
            "Communication.........: ::1, port " +
            std::to_string(peer.port()) +
            ", t/o 1.00 s, poll rate 1000 ms\n"
            "Data type.............: 16-bit register, output (holding) register table\n"
            "\n"
            "-- Polling slave...\n"
            "[1]: 4660\n[2]: -1\n[3]: 171\n[4]: 100\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
}

TEST_P(Ipv6HostTest, WritesAndReadsBack)
{
    for (const WriteCase& c : peerWriteCases) {
        SCOPED_TRACE(c.lines);
        const ProcessResult written = runKelvane(command(c.options, c.values));
        EXPECT_EQ(afterSummary(written.out), c.confirmation);
        EXPECT_EQ(written.err, "");
        EXPECT_EQ(written.exitStatus, 0);
        // Without -1 the read would go on polling and the run would not end by itself.
        std::vector<std::string> once{"-1"};
        once.insert(once.end(), c.readOptions.begin(), c.readOptions.end());
        const ProcessResult read = runKelvane(command(once));
        EXPECT_EQ(afterSummary(read.out), "-- Polling slave...\n" + c.lines);
        EXPECT_EQ(read.exitStatus, 0);
    }
}

// The names come from the protocol because GoogleTest allows no hyphen in them, which rules out
// "rtu-over-tcp".
INSTANTIATE_TEST_SUITE_P(Links, Ipv6HostTest,
    ::testing::Values(Link{"tcp", "tcp", "MODBUS/TCP"}, Link{"udp", "udp", "MODBUS UDP"},
        Link{"rtu-over-tcp", "enc", "Encapsulated RTU over TCP"}),
    [](const ::testing::TestParamInfo<Link>& info) { return std::string(info.param.protocol); });

TEST(Ipv6HostFakeSlaveTest, TheRequestIsByteExact)
{
    FakeTcpSlave slave(AF_INET6);
    // Reference 1 travels as address 0. The length fields count from the unit identifier on: 6
    // bytes in the request, and 11 (0B) in the reply, which are unit, function code, byte count
    // and 8 data bytes.
    slave.expect("00 01 00 00 00 06 01 03 00 00 00 04").send("00 01 00 00 00 0B 01 03 08 00 01 00 02 00 03 FF FF");
    slave.start();
    const ProcessResult result = runKelvane({"-1", "-r", "1", "-c", "4", "-p", std::to_string(slave.port()), "::1"});
    EXPECT_EQ(afterSummary(result.out), "-- Polling slave...\n[1]: 1\n[2]: 2\n[3]: 3\n[4]: -1\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(slave.waitDone());
    EXPECT_EQ(slave.failures(), "");
}

} // namespace
