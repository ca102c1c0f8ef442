// SPDX-License-Identifier: MIT
// Reads and writes of every data type against an independent slave (pymodbus)
// over MODBUS/TCP, MODBUS UDP and RTU over TCP. The datastore is described in
// tests/support/pymodbus_slave.py.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/AppTestSupport.h"
#include "app/PeerCases.h"
#include "support/PeerSlaveProcess.h"

namespace {

// The two names are kept apart because they can differ: for RTU over TCP the script is started as
// rtu-over-tcp while the tool is given enc.
struct Link {
    const char* peerKind; // pymodbus_slave.py
    const char* protocol; // -m
};

// Readable test names in ctest.
void PrintTo(const Link& link, std::ostream* os)
{
    *os << link.protocol;
}

// Each test runs once per link, on a fixture and slave of its own, so values written by one test
// are not there when the next one reads.
class PeerSlaveTest : public ::testing::TestWithParam<Link> {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no command is built with the
    // port of a slave that never started.
    void SetUp() override { ASSERT_TRUE(peer.startOnFreePort(GetParam().peerKind)) << "pymodbus slave did not start"; }

    std::vector<std::string> command(
        const std::vector<std::string>& options, const std::vector<std::string>& values = {}) const
    {
        // Options must come before the host and values after it, as the tool takes what follows
        // the host for values, even "-5".
        std::vector<std::string> args{"-m", GetParam().protocol, "-p", std::to_string(peer.port())};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("127.0.0.1");
        args.insert(args.end(), values.begin(), values.end());
        return args;
    }

    void expectReadBack(const std::vector<std::string>& options, const std::string& lines)
    {
        // With -1 the tool ends after one poll; without it the run would go on until a signal.
        std::vector<std::string> once{"-1"};
        once.insert(once.end(), options.begin(), options.end());
        const ProcessResult result = runKelvane(command(once));
        // The heading of a single poll lacks the "(Ctrl-C to stop)" that continuous polling
        // prints.
        EXPECT_EQ(afterSummary(result.out), "-- Polling slave...\n" + lines);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitStatus, 0);
    }

    PeerSlaveProcess peer;
};

TEST_P(PeerSlaveTest, ShowsEveryDataType)
{
    for (const ReadCase& c : peerReadCases) {
        SCOPED_TRACE(c.lines);
        expectReadBack(c.options, c.lines);
    }
}

TEST_P(PeerSlaveTest, WritesEveryWritableTypeAndReadsItBack)
{
    for (const WriteCase& c : peerWriteCases) {
        SCOPED_TRACE(c.lines);
        // Writing and reading back are separate runs of the tool, so the values shown the second
        // time come from the slave.
        const ProcessResult result = runKelvane(command(c.options, c.values));
        EXPECT_EQ(afterSummary(result.out), c.confirmation);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitStatus, 0);
        expectReadBack(c.readOptions, c.lines);
    }
}

TEST_P(PeerSlaveTest, ExceptionResponseEndsASinglePoll)
{
    const ProcessResult result = runKelvane(command({"-1", "-r", "5000", "-c", "2"}));
    EXPECT_EQ(afterSummary(result.out), "-- Polling slave...\n");
    EXPECT_EQ(result.err, "Illegal Data Address exception response!\n");
    EXPECT_EQ(result.exitStatus, 1);
}

TEST_P(PeerSlaveTest, FailedWriteIsReportedOnce)
{
    // Two values without -c make this a multiple write; a failed one prints neither a confirmation
    // nor a polling heading.
    const ProcessResult result = runKelvane(command({"-r", "5000"}, {"1", "2"}));
    EXPECT_EQ(afterSummary(result.out), "");
    EXPECT_EQ(result.err, "Illegal Data Address exception response!\n");
    EXPECT_EQ(result.exitStatus, 1);
}

// The test name comes from the protocol, since GoogleTest allows no hyphens in it, which rules out
// rtu-over-tcp.
INSTANTIATE_TEST_SUITE_P(Links, PeerSlaveTest,
    ::testing::Values(Link{"tcp", "tcp"}, Link{"udp", "udp"}, Link{"rtu-over-tcp", "enc"}),
    [](const ::testing::TestParamInfo<Link>& info) { return std::string(info.param.protocol); });

} // namespace
