// SPDX-License-Identifier: MIT
// The tool's environment variables for lines as they are in the field:
// KELVANE_ECHO, KELVANE_RS485, KELVANE_TRACE. Serial cases run on the line
// emulator with a libmodbus RTU slave behind it; without the variables the
// output is what the other tool tests pin down.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "app/AppTestSupport.h"
#include "support/EmulatedRtuSlave.h"
#include "support/HexBytes.h"
#include "support/LineEmulator.h"
#include "support/PeerSlaveProcess.h"
#include "support/PtyPair.h"

namespace {

// Sets a variable for the tool started within the scope (children inherit it).
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value)
        : variable(name)
    {
        setenv(name, value, 1);
    }
    ~ScopedEnvironment() { unsetenv(variable); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* variable;
};

// A trace line: time in ms with three decimals, right-aligned in nine places.
const char* const TimeField = "^ {0,8}[0-9]+\\.[0-9]{3} ";

// The bytes of the trace's RX lines after its first (TX) line, each as " XX";
// a line of another shape fails the test.
std::string receivedBytes(const std::vector<std::string>& lines)
{
    std::string received;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::smatch match;
        if (!std::regex_search(lines[i], match, std::regex(std::string(TimeField) + "RX((?: [0-9A-F]{2})+)$"))) {
            ADD_FAILURE() << "not an RX line: " << lines[i];
            break;
        }
        received += match[1].str();
    }
    return received;
}

std::vector<std::string> readTwo(const std::string& baud, const std::string& device)
{
    return {"-m", "rtu", "-b", baud, "-p", "none", "-o", "2", "-1", "-r", "2", "-c", "2", device};
}

TEST(LineEnvironment, EchoingAdapterReadsWithAndWithoutKelvaneEcho)
{
    LineEmulator::Faults faults;
    faults.echo = true;
    EmulatedRtuSlave slave(faults, 9600);
    if (!slave.ready)
        GTEST_SKIP() << "no libmodbus RTU slave";
    // Without the variable the echo is recognised by its time on this line.
    const ProcessResult plain = runKelvane(readTwo("9600", slave.line.masterPath()));
    EXPECT_EQ(afterSummary(plain.out), "-- Polling slave...\n[2]: 101\n[3]: 102\n");
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(plain.exitStatus, 0);

    ScopedEnvironment echo("KELVANE_ECHO", "1");
    const ProcessResult checked = runKelvane(readTwo("9600", slave.line.masterPath()));
    EXPECT_EQ(afterSummary(checked.out), "-- Polling slave...\n[2]: 101\n[3]: 102\n");
    EXPECT_EQ(checked.err, "");
    EXPECT_EQ(checked.exitStatus, 0);
}

// An echoing line without KELVANE_ECHO: a single write is confirmed only by
// the slave's reply, never by the echo of the request.
TEST(LineEnvironment, EchoingAdapterWithoutKelvaneEchoNeverConfirmsAWriteByItsEcho)
{
    LineEmulator::Faults faults;
    faults.echo = true;
    EmulatedRtuSlave slave(faults, 9600);
    if (!slave.ready)
        GTEST_SKIP() << "no libmodbus RTU slave";
    struct Case {
        std::vector<std::string> args;
        const char* err;
    };
    const std::string path = slave.line.masterPath();
    const Case cases[] = {
        {{"-m", "rtu", "-b", "9600", "-p", "none", "-o", "0.5", "-r", "300", "-c", "1", path, "5"},
            "Illegal Data Address exception response!\n"},
        {{"-m", "rtu", "-b", "9600", "-p", "none", "-o", "0.5", "-a", "7", "-r", "3", path, "5"}, "Reply time-out!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        const ProcessResult result = runKelvane(c.args);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.exitStatus, 1);
    }
    const ProcessResult written =
        runKelvane({"-m", "rtu", "-b", "9600", "-p", "none", "-o", "0.5", "-r", "3", path, "5"});
    EXPECT_EQ(afterSummary(written.out), "Written 1 reference.\n");
    EXPECT_EQ(written.exitStatus, 0);

    LineEmulator lonely(faults);
    ASSERT_TRUE(lonely.ok());
    const ProcessResult noSlave =
        runKelvane({"-m", "rtu", "-b", "9600", "-p", "none", "-o", "0.5", "-r", "3", lonely.masterPath(), "5"});
    EXPECT_EQ(noSlave.err, "Reply time-out!\n");
    EXPECT_EQ(noSlave.exitStatus, 1);
}

// 125 registers take 266 ms at 9600 baud, more than the time-out of 100 ms:
// the rest of a reply gets its wire time on top.
TEST(LineEnvironment, LongReplyLongerThanTheTimeOutIsRead)
{
    EmulatedRtuSlave slave(LineEmulator::Faults{}, 9600);
    if (!slave.ready)
        GTEST_SKIP() << "no libmodbus RTU slave";
    const ProcessResult result = runKelvane(
        {"-m", "rtu", "-b", "9600", "-p", "none", "-o", "0.1", "-1", "-r", "1", "-c", "125", slave.line.masterPath()});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_NE(std::string::npos, result.out.find("\n[125]: 224\n")) << result.out;
}

TEST(LineEnvironment, EchoCheckMakesAWriteWithoutASlaveFail)
{
    LineEmulator::Faults faults;
    faults.echo = true;
    LineEmulator line(faults);
    ASSERT_TRUE(line.ok());
    ScopedEnvironment echo("KELVANE_ECHO", "1");
    const ProcessResult result =
        runKelvane({"-m", "rtu", "-b", "19200", "-p", "none", "-o", "0.5", "-r", "1", line.masterPath(), "5"});
    EXPECT_EQ(result.err, "Reply time-out!\n");
    EXPECT_EQ(result.exitStatus, 1);
}

TEST(LineEnvironment, KernelRs485OnAPseudoTerminalIsNotSupported)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    ScopedEnvironment rs485("KELVANE_RS485", "kernel");
    const ProcessResult result = runKelvane({"-m", "rtu", "-p", "none", "-4", "5", "-1", pty.path()});
    EXPECT_EQ(result.err, "Configuration setting not supported!\n");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(pty.receive(1, 50).empty()) << "nothing may reach the line";
}

TEST(LineEnvironment, FastRatesAreAccepted)
{
    for (const char* baud : {"921600", "4000000"}) {
        SCOPED_TRACE(baud);
        PtyPair pty;
        ASSERT_TRUE(pty.ok());
        const ProcessResult result = runKelvane({"-m", "rtu", "-b", baud, "-p", "none", "-o", "0.1", "-1", pty.path()});
        EXPECT_EQ(result.err, "Reply time-out!\n");
        EXPECT_EQ(toHex(pty.receive(64, 200)), "01 03 00 00 00 01 84 0A");
    }
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

TEST(LineEnvironment, TraceShowsOneRtuPoll)
{
    EmulatedRtuSlave slave(LineEmulator::Faults{}, 19200);
    if (!slave.ready)
        GTEST_SKIP() << "no libmodbus RTU slave";
    const std::vector<std::string> args{
        "-m", "rtu", "-b", "19200", "-p", "none", "-o", "2", "-1", "-r", "1", "-c", "10", slave.line.masterPath()};
    const ProcessResult plain = runKelvane(args);
    ASSERT_EQ(plain.exitStatus, 0);
    ScopedEnvironment trace("KELVANE_TRACE", "1");
    const ProcessResult traced = runKelvane(args);
    EXPECT_EQ(traced.exitStatus, 0);
    // Standard output is the same; the counter in register 1 is the only value that moves.
    EXPECT_EQ(afterSummary(traced.out).substr(afterSummary(traced.out).find("[2]")),
        afterSummary(plain.out).substr(afterSummary(plain.out).find("[2]")));

    const std::vector<std::string> lines = linesOf(traced.err);
    ASSERT_GE(lines.size(), 2u) << traced.err;
    EXPECT_TRUE(std::regex_search(lines[0], std::regex(std::string(TimeField) + "TX 01 03 00 00 00 0A C5 CD$")))
        << lines[0];
    const std::string received = receivedBytes(lines);
    EXPECT_EQ(0u, received.find(" 01 03 14 00 02 00 65 00 66")) << received;
    EXPECT_EQ(25u * 3, received.size()) << received;
}

TEST(LineEnvironment, TraceShowsOneModbusTcpPoll)
{
    PeerSlaveProcess peer;
    ASSERT_TRUE(peer.startOnFreePort("tcp"));
    ScopedEnvironment trace("KELVANE_TRACE", "1");
    const ProcessResult result = runKelvane(
        {"-m", "tcp", "-p", std::to_string(peer.port()), "-o", "3", "-1", "-r", "1", "-c", "10", "127.0.0.1"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    const std::vector<std::string> lines = linesOf(result.err);
    ASSERT_GE(lines.size(), 2u) << result.err;
    EXPECT_TRUE(std::regex_search(
        lines[0], std::regex(std::string(TimeField) + "TX [0-9A-F]{2} [0-9A-F]{2} 00 00 00 06 01 03 00 00 00 0A$")))
        << lines[0];
    const std::string received = receivedBytes(lines);
    // MBAP header (7 bytes), function code, byte count, 20 data bytes.
    EXPECT_EQ(29u * 3, received.size()) << received;
    EXPECT_NE(std::string::npos, received.find(" 00 00 00 17 01 03 14 12 34 FF FF")) << received;
}

} // namespace
