// SPDX-License-Identifier: MIT
// The command line as a user meets it: every rejection, help and version,
// through the built binary with exact output and exit status.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/AppTestSupport.h"

namespace {

// Starts the built tool once per argument list and compares what it prints with fixed text. The
// two rejection tables pair an argument list with its message, and expectRejected runs and checks
// one such pair; the list-length test builds its pairs in code and hands them to the same check.
// Help and version keep plain argument lists, since they answer on standard output and leave
// stderr empty. Each run is a process of its own, so the rows of a table can stand in any order.
// Exit status 1 is expected throughout, for help and version too.
struct Rejection {
    std::vector<std::string> args;
    std::string message;
};

// The brackets keep empty arguments and trailing blanks visible in a failure message: {"-t", "",
// "host"} becomes "[-t] [] [host] ". An empty list gives an empty string.
std::string describe(const std::vector<std::string>& args)
{
    std::string text;
    for (const std::string& arg : args)
        text += "[" + arg + "] ";
    return text;
}

// Uses EXPECT rather than ASSERT, so a wrong message still gets its output and status compared,
// and the caller's loop goes on to the next row.
void expectRejected(const Rejection& rejection)
{
    // All rows pass through the same checks below, so without this trace a failure would not tell
    // which argument list caused it.
    SCOPED_TRACE(describe(rejection.args));
    const ProcessResult result = runKelvane(rejection.args);
    // Compares the whole of stderr, so a second message or a connection error after the expected
    // line fails the row as well.
    EXPECT_EQ(result.err, usageError(rejection.message));
    // Not even the banner may appear on standard output when the command line is refused.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exitStatus, 1);
}

// "1" is a legal value for coils, registers and the 32-bit types alike, so the values themselves
// give no reason for a refusal and only the length of the list is tested.
std::vector<std::string> manyValues(int count)
{
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i)
        args.push_back("1");
    return args;
}

// None of these reach a link: each is refused while the command line is read.
const Rejection optionRejections[] = {
    {{}, "Serialport or host parameter missing"},
    {{"-a", "1"}, "Serialport or host parameter missing"},
    {{"-m", "TCP", "host"}, "Invalid protocol parameter"},
    {{"-m", "modbus", "host"}, "Invalid protocol parameter"},
    {{"-a", "256", "host"}, "Invalid slave address parameter"},
    {{"-a", "-1", "host"}, "Invalid slave address parameter"},
    // 32 bits of 4294967297 would be 1; the value itself is out of range.
    {{"-a", "4294967297", "host"}, "Invalid slave address parameter"},
    {{"-a", "0", "/dev/ttyS0"}, "Invalid slave address parameter"},
    {{"-m", "ascii", "-a", "0", "COM1"}, "Invalid slave address parameter"},
    {{"-m", "rtu", "-a", "0", "host"}, "Invalid slave address parameter"},
    {{"-r", "0", "host"}, "Invalid reference parameter"},
    {{"-r", "65537", "host"}, "Invalid reference parameter"},
    {{"-0", "-r", "65536", "host"}, "Invalid reference parameter"},
    {{"-0", "-r", "-1", "host"}, "Invalid reference parameter"},
    {{"-r", "4294967297", "host"}, "Invalid reference parameter"},
    {{"-c", "0", "host"}, "Invalid count parameter"},
    {{"-c", "126", "host"}, "Invalid count parameter"},
    {{"-t", "4:float", "-c", "126", "host"}, "Invalid count parameter"},
    {{"-t", "0", "-c", "2001", "host"}, "Invalid count parameter"},
    {{"-t", "1", "-c", "2001", "host"}, "Invalid count parameter"},
    {{"-c", "-2", "host"}, "Invalid count parameter"},
    // 4294967295 would wrap to -1, "not given", without the range check on the value itself.
    {{"-c", "4294967295", "host"}, "Invalid count parameter"},
    {{"-t", "5", "host"}, "Invalid data type parameter"},
    {{"-t", "4:HEX", "host"}, "Invalid data type parameter"},
    {{"-t", "", "host"}, "Invalid data type parameter"},
    {{"-l", "10001", "host"}, "Invalid poll rate parameter"},
    {{"-l", "-1", "host"}, "Invalid poll rate parameter"},
    {{"-o", "0.009", "host"}, "Invalid time-out parameter"},
    {{"-o", "10.001", "host"}, "Invalid time-out parameter"},
    {{"-o", "abc", "host"}, "Invalid time-out parameter"},
    {{"-o", "-1", "host"}, "Invalid time-out parameter"},
    {{"-o", "1e300", "host"}, "Invalid time-out parameter"},
    {{"-o", "nan", "host"}, "Invalid time-out parameter"},
    {{"-o", "inf", "host"}, "Invalid time-out parameter"},
    {{"-p", "0", "host"}, "Invalid parity or port parameter"},
    {{"-p", "65536", "host"}, "Invalid parity or port parameter"},
    {{"-p", "EVEN", "host"}, "Invalid parity or port parameter"},
    {{"-p", "mark", "host"}, "Invalid parity or port parameter"},
    {{"-b", "0", "host"}, "Invalid baudrate parameter"},
    {{"-b", "fast", "host"}, "Invalid baudrate parameter"},
    {{"-d", "6", "host"}, "Invalid databits parameter"},
    {{"-d", "9", "host"}, "Invalid databits parameter"},
    {{"-s", "0", "host"}, "Invalid stopbits parameter"},
    {{"-s", "3", "host"}, "Invalid stopbits parameter"},
    {{"-4", "0", "host"}, "Invalid RTS delay parameter"},
    {{"-4", "1001", "host"}, "Invalid RTS delay parameter"},
    {{"-x", "host"}, "Unrecognized option or missing option parameter"},
    {{"--verbose", "host"}, "Unrecognized option or missing option parameter"},
    {{"--versions"}, "Unrecognized option or missing option parameter"},
    {{"-a"}, "Unrecognized option or missing option parameter"},
    {{"host", "-a"}, "Illegal write data value"},
    // Checked as read, so the first bad option from the left is the one reported.
    {{"-a", "300", "-m", "bad", "host"}, "Invalid slave address parameter"},
    {{"-m", "bad", "-a", "300", "host"}, "Invalid protocol parameter"},
    {{"-a", "300", "-h"}, "Invalid slave address parameter"},
    // After the scan: host first, then count, then reference, then slave address.
    {{"-c", "0", "-r", "0"}, "Serialport or host parameter missing"},
    {{"-c", "0", "-r", "0", "host"}, "Invalid count parameter"},
    {{"-r", "0", "-a", "0", "/dev/ttyS0"}, "Invalid reference parameter"},
    {{"-c", "2", "host", "1", "2", "3"}, "-c parameter must match number of write values or being omitted"},
    {{"-c", "2", "host", "1"}, "-c parameter must match number of write values or being omitted"},
    {{"-c", "0", "host", "1"}, "-c parameter must match number of write values or being omitted"},
};

// Many rows sit one step outside a range. The limit can depend on other options: 126 is too many
// registers, while coils and inputs are refused at 2001, and -0 moves the references down by one,
// so 65536 is refused with it and 65537 without. Slave address 0 is refused for serial lines,
// whether -m rtu says so or the device name does, as with COM1 and /dev/ttyS0.
TEST(CommandLine, RejectsEveryBadOption)
{
    for (const Rejection& rejection : optionRejections)
        expectRejected(rejection);
}

// Every row has at least one value after the host, which makes the run a write. The limits are
// tested by their nearest neighbours: 65536 and -32769 for a 16-bit register, 4294967296 and
// -2147483649 for 4:int. For 4:mod the high part decides: 327680000 / 10000 is 32768, one above
// the largest signed register, and -327690000 / 10000 is -32769, one below the smallest. For
// 4:float, 1e39 is finite as a double but too large for a float, while 1e999 is too large for
// both.
const Rejection writeRejections[] = {
    {{"-t", "1", "host", "1"}, "This data type is read only"},
    {{"-t", "3", "host", "1"}, "This data type is read only"},
    {{"-t", "3:hex", "host", "1"}, "This data type is read only"},
    {{"-t", "3:int", "host", "1"}, "This data type is read only"},
    {{"-t", "3:float", "host", "1"}, "This data type is read only"},
    {{"-t", "3:mod", "host", "1"}, "Write not supported for this data type"},
    {{"-t", "0", "host", "2"}, "Illegal write data value"},
    {{"-t", "0", "host", "-1"}, "Illegal write data value"},
    {{"-t", "0", "host", "0x1"}, "Illegal write data value"},
    {{"-t", "0", "host", "1 "}, "Illegal write data value"},
    {{"-t", "0", "host", "1", "0", "on"}, "Illegal write data value"},
    {{"host", "65536"}, "Illegal write data value"},
    {{"host", "-32769"}, "Illegal write data value"},
    {{"host", "0x10000"}, "Illegal write data value"},
    {{"host", "12a"}, "Illegal write data value"},
    {{"host", "5 "}, "Illegal write data value"},
    {{"host", "08"}, "Illegal write data value"},
    {{"host", "99999999999999999999"}, "Illegal write data value"},
    {{"-t", "4:hex", "host", "0xFFFFF"}, "Illegal write data value"},
    {{"-t", "4:int", "host", "18446744073709551616"}, "Illegal write data value"},
    {{"-t", "4:int", "host", "-9223372036854775809"}, "Illegal write data value"},
    {{"-t", "4:int", "host", "4294967296"}, "Illegal write data value"},
    {{"-t", "4:int", "host", "-2147483649"}, "Illegal write data value"},
    {{"-t", "4:int", "host", "1x"}, "Illegal write data value"},
    {{"-t", "4:mod", "host", "0x100000000"}, "Illegal write data value"},
    // Modulo-10000 values whose high part (value / 10000) does not fit a signed register.
    {{"-t", "4:mod", "-r", "900", "host", "2147483647"}, "Illegal write data value"},
    {{"-t", "4:mod", "host", "327680000"}, "Illegal write data value"},
    {{"-t", "4:mod", "host", "-327690000"}, "Illegal write data value"},
    {{"-t", "4:mod", "host", "0xFFFFFFFF"}, "Illegal write data value"},
    {{"-t", "4:float", "host", "1e39"}, "Illegal write data value"},
    {{"-t", "4:float", "host", "-1e39"}, "Illegal write data value"},
    {{"-t", "4:float", "host", "inf"}, "Illegal write data value"},
    {{"-t", "4:float", "host", "-infinity"}, "Illegal write data value"},
    {{"-t", "4:float", "host", "1e999"}, "Illegal write data value"},
    {{"-t", "4:float", "host", "1.5x"}, "Illegal write data value"},
    {{"-t", "4:float", "host", "1.5 "}, "Illegal write data value"},
};

// The tool has to check type and values before it opens a link: if it tried to connect to the host
// first, stderr could hold a connection error instead of the expected line.
TEST(CommandLine, RejectsBadWriteValues)
{
    for (const Rejection& rejection : writeRejections)
        expectRejected(rejection);
}

// Without -c nothing bounds the list but the buffer of its type.
TEST(CommandLine, RejectsWriteListsLongerThanTheirBuffer)
{
    const std::string message = "Too many write values for this data type";
    // The count is one more than the type is expected to take: 125 values for 4, 4:hex and
    // 4:float, 2000 for the others.
    struct Case {
        std::string type;
        int count;
    };
    // No row gives -c, because a count that differs from the number of values would be refused
    // with another message. Only the refusal is pinned here, not that a list one value shorter
    // passes.
    for (const Case& c : {Case{"4", 126}, Case{"4:hex", 126}, Case{"4:float", 126}, Case{"0", 2001},
             Case{"4:int", 2001}, Case{"4:mod", 2001}}) {
        std::vector<std::string> args{"-t", c.type, "host"};
        const std::vector<std::string> values = manyValues(c.count);
        args.insert(args.end(), values.begin(), values.end());
        expectRejected({args, message});
    }
    // The length is refused before any value is looked at.
    std::vector<std::string> args{"host", "bad"};
    // With "bad" in front this makes 126 values, one more than fits. Were the values parsed first,
    // "bad" would bring up "Illegal write data value" instead.
    const std::vector<std::string> values = manyValues(125);
    args.insert(args.end(), values.begin(), values.end());
    expectRejected({args, message});
}

// --version wins wherever it stands: after an unknown option, after a help option and even between
// write values, where it must not be taken for a value.
TEST(CommandLine, VersionAnywherePrintsOnlyTheBanner)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--version"},
        {"-a", "1", "host", "--version"},
        {"-t", "4", "host", "1", "--version", "2"},
        {"--help", "--version"},
        {"-x", "--version"},
        {"-h", "--version"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(describe(args));
        const ProcessResult result = runKelvane(args);
        // Exact equality also rules out the usage text in the rows that ask for help as well.
        EXPECT_EQ(result.out, bannerText);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitStatus, 1);
    }
}

// The two spellings differ in rank. --help is honoured even after a bad option, as in -a 999
// --help, whereas -h takes its turn from left to right: -h -a 999 prints the help, but
// optionRejections has -a 300 -h refused for its address. A change to the option scan has to keep
// both behaviours.
TEST(CommandLine, HelpPrintsBannerAndUsage)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--help"},
        {"host", "1", "--help"},
        {"-a", "999", "--help"},
        {"-h"},
        {"-h", "-a", "999"},
        {"-a", "5", "-h", "host"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(describe(args));
        const ProcessResult result = runKelvane(args);
        // Help goes to standard output, banner first, and the checks after it make sure that no
        // complaint about 999 slips out on stderr.
        EXPECT_EQ(result.out, bannerText + usageText);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitStatus, 1);
    }
}

} // namespace
