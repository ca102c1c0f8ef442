// SPDX-License-Identifier: MIT
// The tool on serial lines: against pymodbus RTU and ASCII slaves on a socat
// pty pair (8N1: pseudo-terminals carry no parity), and on a bare
// pseudo-terminal for what happens before and around a transaction.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/AppTestSupport.h"
#include "app/PeerCases.h"
#include "support/HexBytes.h"
#include "support/PtyPair.h"
#include "support/SocatPymodbusSlave.h"

namespace {

// A single write's reply equals its request. On a pseudo-terminal it comes
// with no wire time, and bytes first seen later than the request's own wire
// time could be its echo; at 1200 baud that time (67 ms for an RTU write) is
// far longer than the peer takes to answer, even on a loaded machine.
constexpr int PeerBaud = 1200;

class SerialPeerTest : public ::testing::TestWithParam<const char*> {
protected:
    static void TearDownTestSuite() { slaves.clear(); }

    void SetUp() override
    {
        std::unique_ptr<SocatPymodbusSlave>& slave = slaves[framing()];
        if (!slave)
            slave = std::make_unique<SocatPymodbusSlave>(framing(), PeerBaud, 8, 'N');
        ASSERT_TRUE(slave->ok()) << "pymodbus serial slave did not start";
        device = slave->masterPath();
    }

    std::string framing() const { return GetParam(); }

    std::vector<std::string> command(
        const std::vector<std::string>& options, const std::vector<std::string>& values = {}) const
    {
        // A generous time-out: the peer is a Python process on a busy machine.
        std::vector<std::string> args{"-m", framing(), "-b", std::to_string(PeerBaud), "-p", "none", "-o", "3"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(device);
        args.insert(args.end(), values.begin(), values.end());
        return args;
    }

    void expectReadBack(const std::vector<std::string>& options, const std::string& lines) const
    {
        std::vector<std::string> once{"-1"};
        once.insert(once.end(), options.begin(), options.end());
        const ProcessResult result = runKelvane(command(once));
        EXPECT_EQ(afterSummary(result.out), "-- Polling slave...\n" + lines);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitStatus, 0);
    }

    static std::map<std::string, std::unique_ptr<SocatPymodbusSlave>> slaves;
    std::string device;
};

std::map<std::string, std::unique_ptr<SocatPymodbusSlave>> SerialPeerTest::slaves;

TEST_P(SerialPeerTest, ShowsEveryDataType)
{
    for (const ReadCase& c : peerReadCases) {
        SCOPED_TRACE(c.lines);
        expectReadBack(c.options, c.lines);
    }
}

TEST_P(SerialPeerTest, WritesEveryWritableTypeAndReadsItBack)
{
    for (const WriteCase& c : peerWriteCases) {
        SCOPED_TRACE(c.lines);
        const ProcessResult result = runKelvane(command(c.options, c.values));
        EXPECT_EQ(afterSummary(result.out), c.confirmation);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitStatus, 0);
        expectReadBack(c.readOptions, c.lines);
    }
}

TEST_P(SerialPeerTest, ExceptionResponseIsReported)
{
    const ProcessResult result = runKelvane(command({"-1", "-r", "5000"}));
    EXPECT_EQ(afterSummary(result.out), "-- Polling slave...\n");
    EXPECT_EQ(result.err, "Illegal Data Address exception response!\n");
    EXPECT_EQ(result.exitStatus, 1);
}

INSTANTIATE_TEST_SUITE_P(Framings, SerialPeerTest, ::testing::Values("rtu", "ascii"),
    [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

struct SerialFailure {
    std::vector<std::string> options;
    std::string out; // after the summary
    std::string err;
};

// Settings the port or the framing refuses, and a slave address beyond the
// serial range, which the read refuses before anything is sent.
const SerialFailure serialFailures[] = {
    {{"-m", "rtu", "-d", "7"}, "", "Configuration setting not supported!\n"},
    {{"-b", "12345"}, "", "Configuration setting not supported!\n"},
    {{"-a", "248"}, "-- Polling slave... (Ctrl-C to stop)\n", "Illegal argument error!\n"},
};

TEST(Serial, RefusedSettingsEndTheRun)
{
    for (const SerialFailure& c : serialFailures) {
        SCOPED_TRACE(c.err);
        PtyPair line;
        ASSERT_TRUE(line.ok());
        std::vector<std::string> args = c.options;
        args.push_back(line.path());
        const ProcessResult result = runKelvane(args);
        EXPECT_EQ(afterSummary(result.out), c.out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_TRUE(line.receive(1, 50).empty()) << "nothing may reach the line";
    }
}

// One attempt per transaction on a serial line: a silent slave sees one request.
TEST(Serial, SilentSlaveTimesOutAfterOneRequest)
{
    PtyPair line;
    ASSERT_TRUE(line.ok());
    const ProcessResult result = runKelvane({"-1", "-o", "0.2", line.path()});
    EXPECT_EQ(afterSummary(result.out), "-- Polling slave...\n");
    EXPECT_EQ(result.err, "Reply time-out!\n");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(toHex(line.receive(64, 200)), "01 03 00 00 00 01 84 0A");
}

} // namespace
