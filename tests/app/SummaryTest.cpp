// SPDX-License-Identifier: MIT
// The configuration summary, printed before the link is opened. Each case ends
// at a link that cannot be opened (a refused loopback port, a missing serial
// device), so the whole run is the summary and one error line.

#include <gtest/gtest.h>

#include <string>
#include <sys/socket.h>
#include <vector>

#include "app/AppTestSupport.h"

namespace {

// These strings must stay above summaryCases: objects at namespace scope in one file are
// initialised in the order of their definition, and the table joins them while it is being built.
// This message is expected both for a refused connection and for a host name that does not
// resolve.
const std::string refused = "Can't reach server/slave! Check TCP/IP and firewall settings.\n";
// Expected for the serial cases, where -p gives the parity and not a port: "-p odd" followed by
// "-p 8" still shows odd.
const std::string noDevice = "Port or socket open error!\n";
// Ends with a single line end, because a summary may go on with word swapping or 32-bit mode
// lines; each case adds the blank line that closes the summary itself.
const std::string holdingRegs = "Data type.............: 16-bit register, output (holding) register table\n";
// Holds the default time-out and poll rate, so cases with -o or -l spell the line out. The
// time-out is shown with two decimals: 0.025 gives 0.03 but 0.015 gives 0.01, as the nearest
// binary fraction lies just above 0.025 and just below 0.015.
const std::string tcpLink = "Communication.........: 127.0.0.1, port {port}, t/o 1.00 s, poll rate 1000 ms\n";
// Fits the cases that leave address, reference and count at their defaults, and those that write
// several values without -c. Where numbers are given, they follow C notation: "-r 0x10" shows 16
// and "-c 010" shows 8, while "-a 5x" shows 5 and "-c -1" falls back to 1.
const std::string defaultSlave = "Slave configuration...: address = 1, start reference = 1, count = 1\n";

// One run of the tool and all it must print. The port is known only when the test runs, so both
// the arguments and the summary carry a mark that withPort replaces.
struct SummaryCase {
    std::vector<std::string> args; // "{port}" stands for the refused port
    // Compared as a whole together with the banner, so it must include the closing blank line.
    std::string summary;           // after the banner
    std::string err;
};

// Fills in the port wherever the mark occurs; text without the mark comes back unchanged, so the
// test can pass all arguments through it, options and values alike.
std::string withPort(std::string text, const std::string& port)
{
    const std::string mark = "{port}";
    // Each search starts at the beginning again, so port must not contain the mark itself or the
    // loop would never end. With port 40001, "port {port}, t/o" becomes "port 40001, t/o".
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
        text.replace(at, mark.size(), port);
    return text;
}

// The function code follows from the data type, the values and -c. Without values, -t 0, 1, 3 and
// 4 read with FC1, FC2, FC4 and FC3, and 4 is the default. With values the tool writes: a single
// value with "-c 1" gives FC5 for a coil and FC6 for a 16-bit register, but the value 7 without -c
// gives FC16, as do several registers; several coils give FC15. A 32-bit type gives FC16 even with
// "-c 1". A device path without -m selects Modbus RTU, an address MODBUS/TCP.
const SummaryCase summaryCases[] = {
    {{"-p", "{port}", "127.0.0.1"},
        "Protocol configuration: MODBUS/TCP, FC3\n" + defaultSlave + tcpLink + holdingRegs + "\n", refused},
    {{"-m", "enc", "-p", "{port}", "-t", "0", "-c", "2000", "-a", "0", "127.0.0.1"},
        "Protocol configuration: Encapsulated RTU over TCP, FC1\n"
        "Slave configuration...: address = 0, start reference = 1, count = 2000\n" +
            tcpLink + "Data type.............: discrete output (coil)\n\n",
        refused},
    {{"-m", "tcp", "-p", "{port}", "-t", "1", "-r", "65536", "127.0.0.1"},
        "Protocol configuration: MODBUS/TCP, FC2\n"
        "Slave configuration...: address = 1, start reference = 65536, count = 1\n" +
            tcpLink + "Data type.............: discrete input\n\n",
        refused},
    {{"-p", "{port}", "-t", "3", "-a", "5x", "-c", "-1", "127.0.0.1"},
        "Protocol configuration: MODBUS/TCP, FC4\n"
        "Slave configuration...: address = 5, start reference = 1, count = 1\n" +
            tcpLink + "Data type.............: 16-bit register, input register table\n\n",
        refused},
    {{"-p", "{port}", "-t", "3:hex", "127.0.0.1"},
        "Protocol configuration: MODBUS/TCP, FC4\n" + defaultSlave + tcpLink +
            "Data type.............: 16-bit register (hex), input register table\n\n",
        refused},
    {{"-p", "{port}", "-t", "3:int", "-i", "127.0.0.1"},
        "Protocol configuration: MODBUS/TCP, FC4\n" + defaultSlave + tcpLink +
            "Data type.............: 32-bit integer, input register table\n"
            "Word swapping.........: Slave configured as big-endian word machine\n\n",
        refused},
    {{"-p", "{port}", "-t", "3:mod", "127.0.0.1"},
        "Protocol configuration: MODBUS/TCP, FC4\n" + defaultSlave + tcpLink +
            "Data type.............: 32-bit module 10000, input register table\n\n",
        refused},
    {{"-p", "{port}", "-t", "3:float", "-f", "-i", "127.0.0.1"},
        "Protocol configuration: MODBUS/TCP, FC4\n" + defaultSlave + tcpLink +
            "Data type.............: 32-bit float, input register table\n"
            "Word swapping.........: Slave configured as big-endian word and float machine\n\n",
        refused},
    // Three values without -c: count stays 1.
    {{"-p", "{port}", "127.0.0.1", "1", "2", "3"},
        "Protocol configuration: MODBUS/TCP, FC16\n" + defaultSlave + tcpLink + holdingRegs + "\n", refused},
    {{"-p", "{port}", "127.0.0.1", "7"},
        "Protocol configuration: MODBUS/TCP, FC16\n" + defaultSlave + tcpLink + holdingRegs + "\n", refused},
    {{"-p", "{port}", "-c", "1", "-t", "4:hex", "127.0.0.1", "0xFFFF"},
        "Protocol configuration: MODBUS/TCP, FC6\n" + defaultSlave + tcpLink +
            "Data type.............: 16-bit register (hex), output (holding) register table\n\n",
        refused},
    // An empty value is 0, and a value after the host that looks like an option is a value.
    {{"-p", "{port}", "127.0.0.1", "", "-5"},
        "Protocol configuration: MODBUS/TCP, FC16\n" + defaultSlave + tcpLink + holdingRegs + "\n", refused},
    {{"-p", "{port}", "-t", "0", "-c", "1", "127.0.0.1", "1"},
        "Protocol configuration: MODBUS/TCP, FC5\n" + defaultSlave + tcpLink +
            "Data type.............: discrete output (coil)\n\n",
        refused},
    {{"-p", "{port}", "-t", "0", "127.0.0.1", "1", "0", "1"},
        "Protocol configuration: MODBUS/TCP, FC15\n" + defaultSlave + tcpLink +
            "Data type.............: discrete output (coil)\n\n",
        refused},
    // The 32-bit types have no single-register write.
    {{"-p", "{port}", "-t", "4:int", "-c", "1", "-i", "127.0.0.1", "4294967295"},
        "Protocol configuration: MODBUS/TCP, FC16\n" + defaultSlave + tcpLink +
            "Data type.............: 32-bit integer, output (holding) register table\n"
            "Word swapping.........: Slave configured as big-endian word machine\n\n",
        refused},
    {{"-p", "{port}", "-t", "4:float", "-f", "127.0.0.1", "3.4028234663852886e38", "-1.5"},
        "Protocol configuration: MODBUS/TCP, FC16\n" + defaultSlave + tcpLink +
            "Data type.............: 32-bit float, output (holding) register table\n"
            "Word swapping.........: Slave configured as big-endian float machine\n\n",
        refused},
    {{"-p", "{port}", "-t", "4:mod", "-e", "127.0.0.1"},
        "Protocol configuration: MODBUS/TCP, FC3\n" + defaultSlave + tcpLink +
            "Data type.............: 32-bit module 10000, output (holding) register table\n"
            "32-bit mode...........: Daniel/Enron single 32-bit word\n\n",
        refused},
    {{"-p", "{port}", "-t", "4:int", "-e", "-i", "-f", "127.0.0.1"},
        "Protocol configuration: MODBUS/TCP, FC3\n" + defaultSlave + tcpLink +
            "Data type.............: 32-bit integer, output (holding) register table\n"
            "Word swapping.........: Slave configured as big-endian word and float machine\n"
            "32-bit mode...........: Daniel/Enron single 32-bit word\n\n",
        refused},
    {{"-p", "{port}", "-0", "-r", "0", "-c", "125", "127.0.0.1"},
        "Protocol configuration: MODBUS/TCP, FC3\n"
        "Slave configuration...: address = 1, start reference = 0 (PDU), count = 125\n" +
            tcpLink + holdingRegs + "\n",
        refused},
    {{"-p", "{port}", "-0", "-r", "65535", "127.0.0.1"},
        "Protocol configuration: MODBUS/TCP, FC3\n"
        "Slave configuration...: address = 1, start reference = 65535 (PDU), count = 1\n" +
            tcpLink + holdingRegs + "\n",
        refused},
    {{"-p", "{port}", "-r", "0x10", "-c", "010", "-o", "0.025", "-l", "0", "127.0.0.1"},
        "Protocol configuration: MODBUS/TCP, FC3\n"
        "Slave configuration...: address = 1, start reference = 16, count = 8\n"
        "Communication.........: 127.0.0.1, port {port}, t/o 0.03 s, poll rate 0 ms\n" +
            holdingRegs + "\n",
        refused},
    {{"-p", "{port}", "-o", "0.015", "-l", "10000", "127.0.0.1"},
        "Protocol configuration: MODBUS/TCP, FC3\n" + defaultSlave +
            "Communication.........: 127.0.0.1, port {port}, t/o 0.01 s, poll rate 10000 ms\n" + holdingRegs + "\n",
        refused},
    {{"-p", "{port}", "-o", "0.5", "127.0.0.1"},
        "Protocol configuration: MODBUS/TCP, FC3\n" + defaultSlave +
            "Communication.........: 127.0.0.1, port {port}, t/o 0.50 s, poll rate 1000 ms\n" + holdingRegs + "\n",
        refused},
    {{"-p", "{port}", "-o", "0.01", "127.0.0.1"},
        "Protocol configuration: MODBUS/TCP, FC3\n" + defaultSlave +
            "Communication.........: 127.0.0.1, port {port}, t/o 0.01 s, poll rate 1000 ms\n" + holdingRegs + "\n",
        refused},
    // The port given twice: the last one counts.
    {{"-p", "1", "-p", "{port}", "-o", "10.0009", "127.0.0.1"},
        "Protocol configuration: MODBUS/TCP, FC3\n" + defaultSlave +
            "Communication.........: 127.0.0.1, port {port}, t/o 10.00 s, poll rate 1000 ms\n" + holdingRegs + "\n",
        refused},
    {{"/nonexistent/ttyS9"},
        "Protocol configuration: Modbus RTU, FC3\n" + defaultSlave +
            "Communication.........: /nonexistent/ttyS9, 19200, 8, 1, even, t/o 1.00 s, poll rate 1000 ms\n" +
            holdingRegs + "\n",
        noDevice},
    {{"-m", "ascii", "-b", "10000000000", "-d", "7", "-s", "2", "-p", "none", "-a", "247", "/nonexistent/ttyS9"},
        "Protocol configuration: Modbus ASCII, FC3\n"
        "Slave configuration...: address = 247, start reference = 1, count = 1\n"
        "Communication.........: /nonexistent/ttyS9, 10000000000, 7, 2, none, t/o 1.00 s, poll rate 1000 ms\n" +
            holdingRegs + "\n",
        noDevice},
    {{"-m", "rtu", "-p", "odd", "-b", "9600", "-4", "5", "-p", "8", "/nonexistent/ttyS9"},
        "Protocol configuration: Modbus RTU, FC3\n" + defaultSlave +
            "Communication.........: /nonexistent/ttyS9, 9600, 8, 1, odd, t/o 1.00 s, poll rate 1000 ms\n" +
            holdingRegs + "\n",
        noDevice},
};

// Runs the whole table; a new case needs only a new row, provided that its link cannot be opened,
// since exit status 1 is expected throughout.
TEST(Summary, DescribesTheConfigurationBeforeOpening)
{
    // One refused port serves all the TCP cases. The serial cases contain no mark, so the port
    // does not touch them.
    const IdlePort closed(SOCK_STREAM);
    for (const SummaryCase& c : summaryCases) {
        std::vector<std::string> args;
        for (const std::string& arg : c.args)
            args.push_back(withPort(arg, closed.port()));
        // Names the failing case by its first and last argument. This needs at least one argument
        // per case, as front() and back() are undefined on an empty vector.
        SCOPED_TRACE(args.front() + " ... " + args.back());
        const ProcessResult result = runKelvane(args);
        // An exact comparison, so a polling heading or a write confirmation after the summary
        // would fail the case too.
        EXPECT_EQ(result.out, bannerText + withPort(c.summary, closed.port()));
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.exitStatus, 1);
    }
}

// Both streams into one file: the summary is out before the open fails.
TEST(Summary, ComesBeforeTheOpenErrorInOneStream)
{
    // Here the arguments are written out with the real port, so only tcpLink still needs its mark
    // replaced.
    const IdlePort closed(SOCK_STREAM);
    const ProcessResult result =
        runKelvane({"-p", closed.port(), "127.0.0.1"}, 20000, RunningProcess::ErrorStream::MergeIntoOutput);
    // With both streams in one place, the order of the text shows the order of writing. Standard
    // output is normally buffered when it is not a terminal and standard error is not, so a
    // summary left in the buffer at the time of the failed open would land after the error line.
    EXPECT_EQ(result.out,
        bannerText + "Protocol configuration: MODBUS/TCP, FC3\n" + defaultSlave + withPort(tcpLink, closed.port()) +
            holdingRegs + "\n" + refused);
    EXPECT_EQ(result.exitStatus, 1);
}

// The top-level name .invalid is reserved and never resolves, so the test does not depend on a
// real host. The tool reports it with the same line as a refused connection.
TEST(Summary, UnresolvableHostCannotBeReached)
{
    const ProcessResult result = runKelvane({"-1", "no-such-host.invalid"});
    EXPECT_EQ(result.err, refused);
    EXPECT_EQ(result.exitStatus, 1);
}

} // namespace
