// SPDX-License-Identifier: MIT
// Continuous polling against a real slave: the poll rate, and output that
// reaches a pipe poll by poll and survives the interrupt that ends the run.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "app/AppTestSupport.h"
#include "support/PeerSlaveProcess.h"

namespace {

const std::string pollBlock = "-- Polling slave... (Ctrl-C to stop)\n[1]: 4660\n[2]: -1\n[3]: 171\n[4]: 100\n";

// Number of whole poll blocks in polls; -1 when anything else is there.
int wholePolls(std::string polls)
{
    int count = 0;
    while (polls.compare(0, pollBlock.size(), pollBlock) == 0) {
        polls.erase(0, pollBlock.size());
        ++count;
    }
    return polls.empty() ? count : -1;
}

class Polling : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(peer.startOnFreePort("tcp")) << "pymodbus slave did not start"; }

    std::vector<std::string> pollCommand(const std::string& rateMs) const
    {
        return kelvaneCommand({"-p", std::to_string(peer.port()), "-l", rateMs, "-c", "4", "127.0.0.1"});
    }

    PeerSlaveProcess peer;
};

// Without a flush per poll, a pipe would see nothing until the stdio buffer
// filled, and the interrupt would throw the buffered polls away.
TEST_F(Polling, OutputReachesAPipePollByPollAndSurvivesTheInterrupt)
{
    RunningProcess tool(pollCommand("100"));
    ASSERT_TRUE(tool.waitForOutput(pollBlock, 10000, 3)) << tool.outputSoFar();
    const std::string seenWhileRunning = tool.outputSoFar();
    tool.sendSignal(SIGINT);
    const ProcessResult result = tool.finish(10000);
    EXPECT_EQ(result.termSignal, SIGINT);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.compare(0, seenWhileRunning.size(), seenWhileRunning), 0);
    EXPECT_GE(wholePolls(afterSummary(result.out)), 3) << result.out;
}

// The poll rate is the master's request gap: about five polls a second at 200 ms.
TEST_F(Polling, PollRateSpacesThePolls)
{
    RunningProcess tool(pollCommand("200"));
    ASSERT_TRUE(tool.waitForOutput(pollBlock, 10000)) << tool.outputSoFar();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    tool.sendSignal(SIGINT);
    const ProcessResult result = tool.finish(10000);
    const int polls = wholePolls(afterSummary(result.out)) - 1;
    EXPECT_GE(polls, 3);
    EXPECT_LE(polls, 7);
}

} // namespace
