// SPDX-License-Identifier: MIT
// Requests on the wire and failures on cue, against the scripted fake slaves:
// which function code a write uses, what a read asks for, and how every kind
// of failure reaches the user.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/socket.h>
#include <vector>

#include "app/AppTestSupport.h"
#include "support/FakeTcpSlave.h"
#include "support/HexBytes.h"

namespace {

std::vector<std::string> tcpCommand(
    const FakeTcpSlave& slave, const std::vector<std::string>& options, const std::vector<std::string>& values = {})
{
    std::vector<std::string> args{"-p", std::to_string(slave.port())};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("127.0.0.1");
    args.insert(args.end(), values.begin(), values.end());
    return args;
}

// The unit identifier and PDU of what the slave received, without the MBAP prefix.
std::string requestAfterMbap(const std::vector<uint8_t>& received)
{
    if (received.size() < 7)
        return "<short: " + toHex(received) + ">";
    return toHex(std::vector<uint8_t>(received.begin() + 6, received.end()));
}

struct RequestCase {
    std::vector<std::string> options;
    std::vector<std::string> values;
    std::string request;  // unit identifier and PDU
    std::string replyPdu; // function code and data
    std::string out;      // after the summary
};

const RequestCase requestCases[] = {
    // One value goes out with the multiple-value code unless -c 1 asks for the single one.
    {{}, {"7"}, "01 10 00 00 00 01 02 00 07", "10 00 00 00 01", "Written 1 reference.\n"},
    {{"-c", "1"}, {"7"}, "01 06 00 00 00 07", "06 00 00 00 07", "Written 1 reference.\n"},
    {{"-c", "1", "-r", "3"}, {"65535"}, "01 06 00 02 FF FF", "06 00 02 FF FF", "Written 1 reference.\n"},
    {{"-c", "1", "-r", "3"}, {"-1"}, "01 06 00 02 FF FF", "06 00 02 FF FF", "Written 1 reference.\n"},
    {{"-t", "4:hex"}, {"0x1234", "-2"}, "01 10 00 00 00 02 04 12 34 FF FE", "10 00 00 00 02",
        "Written 2 references.\n"},
    {{"-t", "0"}, {"1"}, "01 0F 00 00 00 01 01 01", "0F 00 00 00 01", "Written 1 reference.\n"},
    {{"-t", "0", "-r", "20"}, {"1", "0", "1", "1", "0", "0", "1", "1", "1"}, "01 0F 00 13 00 09 02 CD 01",
        "0F 00 13 00 09", "Written 9 references.\n"},
    {{"-t", "0", "-c", "1"}, {"1"}, "01 05 00 00 FF 00", "05 00 00 FF 00", "Written 1 reference.\n"},
    {{"-t", "0", "-c", "1"}, {"0"}, "01 05 00 00 00 00", "05 00 00 00 00", "Written 1 reference.\n"},
    // No single-register form for 32-bit values.
    {{"-t", "4:int", "-c", "1"}, {"1"}, "01 10 00 00 00 02 04 00 01 00 00", "10 00 00 00 02", "Written 1 reference.\n"},
    {{"-t", "4:float", "-e", "-a", "9"}, {"1.5", "2"}, "09 10 00 00 00 02 08 3F C0 00 00 40 00 00 00", "10 00 00 00 02",
        "Written 2 references.\n"},
    {{"-1", "-a", "17", "-r", "100", "-c", "2"}, {}, "11 03 00 63 00 02", "03 04 00 2A FF FF",
        "-- Polling slave...\n[100]: 42\n[101]: -1\n"},
    // Enron: one register per value, references still step by two.
    {{"-1", "-e", "-t", "4:int", "-r", "100", "-c", "2"}, {}, "01 03 00 63 00 02", "03 08 12 34 56 78 FF FF FF FE",
        "-- Polling slave...\n[100]: 305419896\n[102]: -2\n"},
    {{"-1", "-0", "-r", "0", "-t", "3:hex"}, {}, "01 04 00 00 00 01", "04 02 00 AB",
        "-- Polling slave...\n[0]: 0x00AB\n"},
    {{"-1", "-t", "1", "-r", "20", "-c", "10"}, {}, "01 02 00 13 00 0A", "02 02 CD 01",
        "-- Polling slave...\n[20]: 1\n[21]: 0\n[22]: 1\n[23]: 1\n[24]: 0\n[25]: 0\n[26]: 1\n[27]: 1\n[28]: 1\n"
        "[29]: 0\n"},
};

TEST(FakeSlave, SendsTheRequestOfEachOperation)
{
    for (const RequestCase& c : requestCases) {
        SCOPED_TRACE(c.request);
        FakeTcpSlave slave;
        slave.serveMbap(c.replyPdu);
        slave.start();
        const ProcessResult result = runKelvane(tcpCommand(slave, c.options, c.values));
        EXPECT_EQ(afterSummary(result.out), c.out);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_TRUE(slave.waitDone());
        EXPECT_EQ(requestAfterMbap(slave.received()), c.request);
    }
}

struct FailureCase {
    std::vector<std::string> options;
    std::vector<std::string> values;
    std::string replyPdu;
    std::string out;
    std::string err;
};

const FailureCase failureCases[] = {
    {{"-1"}, {}, "83 01", "-- Polling slave...\n", "Illegal Function exception response!\n"},
    {{"-1"}, {}, "83 04", "-- Polling slave...\n", "Slave Device Failure exception response!\n"},
    {{"-1"}, {}, "83 0B", "-- Polling slave...\n", "Gateway Target Device Failed exception response!\n"},
    {{"-1"}, {}, "83 05", "-- Polling slave...\n", "Unknown error!\n"},
    {{"-1", "-c", "2"}, {}, "03 02 00 01", "-- Polling slave...\n", "Invalid reply error!\n"},
    {{}, {"5", "6"}, "90 02", "", "Illegal Data Address exception response!\n"},
    {{"-t", "0", "-c", "1"}, {"1"}, "85 03", "", "Illegal Data Value exception response!\n"},
    // An echo that does not match the request is no success.
    {{}, {"5"}, "10 00 00 00 02", "", "Invalid reply error!\n"},
};

TEST(FakeSlave, ReportsEachFailureOnceWithStatusOne)
{
    for (const FailureCase& c : failureCases) {
        SCOPED_TRACE(c.err);
        FakeTcpSlave slave;
        slave.serveMbap(c.replyPdu);
        slave.start();
        const ProcessResult result = runKelvane(tcpCommand(slave, c.options, c.values));
        EXPECT_EQ(afterSummary(result.out), c.out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.exitStatus, 1);
    }
}

// A failed single poll and a failed write end the run; neither is tried again.
TEST(FakeSlave, TimeOutIsReportedOnce)
{
    for (const std::vector<std::string>& values : {std::vector<std::string>{}, std::vector<std::string>{"1"}}) {
        FakeTcpSlave slave; // accepts and never answers
        slave.start();
        const ProcessResult result = runKelvane(tcpCommand(slave, {"-1", "-o", "0.2"}, values));
        EXPECT_EQ(afterSummary(result.out), values.empty() ? "-- Polling slave...\n" : "");
        EXPECT_EQ(result.err, "Reply time-out!\n");
        EXPECT_EQ(result.exitStatus, 1);
    }
}

TEST(FakeSlave, ClosedConnectionStopsContinuousPolling)
{
    FakeTcpSlave slave;
    slave.receive(12).send("00 01 00 00 00 05 01 03 02 00 2A").receive(12).closeConnection();
    slave.start();
    const ProcessResult result = runKelvane(tcpCommand(slave, {"-l", "50"}));
    EXPECT_EQ(afterSummary(result.out),
        "-- Polling slave... (Ctrl-C to stop)\n[1]: 42\n-- Polling slave... (Ctrl-C to stop)\n");
    EXPECT_EQ(result.err, "Network connection was closed by remote peer!\n");
    EXPECT_EQ(result.exitStatus, 1);
}

// A refused call is no protocol error: it stops continuous polling at once.
TEST(FakeSlave, RefusedReadStopsContinuousPolling)
{
    FakeTcpSlave slave;
    slave.start();
    const ProcessResult result = runKelvane(tcpCommand(slave, {"-t", "4:float", "-c", "63"}));
    EXPECT_EQ(afterSummary(result.out), "-- Polling slave... (Ctrl-C to stop)\n");
    EXPECT_EQ(result.err, "Illegal argument error!\n");
    EXPECT_EQ(result.exitStatus, 1);
}

// Continuous polling against a slave that fails every poll in the same way:
// one error line per poll, until the interrupt.
void expectPollingSurvives(const std::vector<std::string>& args, const std::string& errorLine)
{
    RunningProcess tool(kelvaneCommand(args), RunningProcess::ErrorStream::MergeIntoOutput);
    ASSERT_TRUE(tool.waitForOutput(errorLine, 10000, 3)) << tool.outputSoFar();
    tool.sendSignal(SIGINT);
    const ProcessResult result = tool.finish(10000);
    EXPECT_EQ(result.termSignal, SIGINT);
    std::string polls = afterSummary(result.out);
    const std::string block = "-- Polling slave... (Ctrl-C to stop)\n" + errorLine;
    int count = 0;
    while (polls.compare(0, block.size(), block) == 0) {
        polls.erase(0, block.size());
        ++count;
    }
    EXPECT_GE(count, 3);
    EXPECT_EQ(polls, "") << "not a whole number of polls";
}

TEST(FakeSlave, ContinuousPollingSurvivesASilentSlave)
{
    FakeTcpSlave slave; // connections complete in the listen queue, nothing answers
    slave.start();
    expectPollingSurvives(tcpCommand(slave, {"-o", "0.1", "-l", "0"}), "Reply time-out!\n");
}

TEST(FakeSlave, ContinuousPollingSurvivesExceptions)
{
    FakeTcpSlave slave;
    slave.serveMbap("83 02");
    slave.start();
    expectPollingSurvives(tcpCommand(slave, {"-l", "50"}), "Illegal Data Address exception response!\n");
}

TEST(FakeSlave, UdpToASilentPortTimesOut)
{
    const IdlePort silent(SOCK_DGRAM);
    const ProcessResult result = runKelvane({"-m", "udp", "-p", silent.port(), "-1", "-o", "0.2", "127.0.0.1"});
    EXPECT_EQ(afterSummary(result.out), "-- Polling slave...\n");
    EXPECT_EQ(result.err, "Reply time-out!\n");
    EXPECT_EQ(result.exitStatus, 1);
}

} // namespace
