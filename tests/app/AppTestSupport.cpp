// SPDX-License-Identifier: MIT
#include "app/AppTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

// Helpers for tests that run the kelvane program and check what it prints. A command line is put
// together from the binary and the test's arguments and handed to runProcess(); the expected
// banner, usage text and error line are kept here as exact strings, and the variable part of the
// output is reached by cutting off the banner and the summary after it. A separate class holds a
// loopback port for as long as the object lives, giving tests a port number at which this code
// neither listens nor answers.
std::vector<std::string> kelvaneCommand(const std::vector<std::string>& args)
{
    // The binary comes first, as argument 0, so callers pass only what follows it: {"-1",
    // "/dev/ttyS0"} becomes a command of three elements.
    std::vector<std::string> command{KELVANE_BINARY};
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

ProcessResult runKelvane(const std::vector<std::string>& args, int timeoutMs, RunningProcess::ErrorStream errors)
{
    return runProcess(kelvaneCommand(args), timeoutMs, errors);
}

// The closing empty line belongs to the banner. afterSummary() relies on this, as it starts its
// search for the next empty line right behind this string.
const std::string bannerText = "kelvane 1.0.0 - Modbus master for the command line (library 2.9.3.0)\n"
                               "Reads and writes Modbus slaves over RTU, ASCII, MODBUS/TCP, UDP and RTU over TCP.\n"
                               "Free software, provided as is, without warranty of any kind.\n"
                               "\n";

// Adjacent literals join without a separator, so only a written \n ends an output line; the -c
// entry spans two literals but prints as one line. Spellings and the blanks before some line ends
// are part of the value, and tidying them changes what an exact comparison accepts.
const std::string usageText =
    "Usage: kelvane [OPTIONS] SERIALPORT|HOST [WRITEVALUES...]\n"
    "Arguments: \n"
    "SERIALPORT    Serial port when using Modbus ASCII or Modbus RTU protocol \n"
    "              COM1, COM2 ...                on Windows \n"
    "              /dev/ttyS0, /dev/ttyS1 ...    on Linux \n"
    "HOST          Host name or dotted IP address when using MDBUS/TCP protocol\n"
    "WRITEVALUES   List of values to be written. If none specified (default) kelvane reads data.\n"
    "General options: \n"
    "-m ascii      Modbus ASCII protocol\n"
    "-m rtu        Modbus RTU protocol (default if SERIALPORT contains a /)\n"
    "-m tcp        MODBUS/TCP protocol (default otherwise)\n"
    "-m udp        MODBUS UDP\n"
    "-m enc        Encapsulated Modbus RTU over TCP\n"
    "-a #          Slave address (1-247 for serial, 0-255 for TCP, 1 is default)\n"
    "-r #          Start reference (1-65536, 100 is default)\n"
    "-c #          Number of values to read (1-125, 1 is default), optional for writing (use -c 1 to force FC5 or "
    "FC6)\n"
    "-t 0          Discrete output (coil) data type\n"
    "-t 1          Discrete input data type\n"
    "-t 3          16-bit input register data type\n"
    "-t 3:hex      16-bit input register data type with hex display\n"
    "-t 3:int      32-bit integer data type in input register table\n"
    "-t 3:mod      32-bit module 10000 data type in input register table\n"
    "-t 3:float    32-bit float data type in input register table\n"
    "-t 4          16-bit output (holding) register data type (default)\n"
    "-t 4:hex      16-bit output (holding) register data type with hex display\n"
    "-t 4:int      32-bit integer data type in output (holding) register table\n"
    "-t 4:mod      32-bit module 10000 type in output (holding) register table\n"
    "-t 4:float    32-bit float data type in output (holding) register table\n"
    "-i            Slave operates on big-endian 32-bit integers\n"
    "-f            Slave operates on big-endian 32-bit floats\n"
    "-e            Use Daniel/Enron single register 32-bit mode (implies -i and -f)\n"
    "-0            First reference is 0 (PDU addressing) instead 1\n"
    "-1            Poll only once only, otherwise every poll rate interval\n"
    "-l #          Poll rate in ms, (1000 is default)\n"
    "-o #          Time-out in seconds (0.01 - 10.0, 1.0 s is default)\n"
    "Options for MODBUS/TCP, UDP and RTU over TCP:\n"
    "-p #          IP protocol port number (502 is default)\n"
    "Options for Modbus ASCII and Modbus RTU:\n"
    "-b #          Baudrate (e.g. 9600, 19200, ...) (19200 is default)\n"
    "-d #          Databits (7 or 8 for ASCII protocol, 8 for RTU)\n"
    "-s #          Stopbits (1 or 2, 1 is default)\n"
    "-p none       No parity\n"
    "-p even       Even parity (default)\n"
    "-p odd        Odd parity\n"
    "-4 #          RS-485 mode, RTS on while transmitting and another # ms after\n";

// Returns what follows the banner and the summary, or the marker "<no summary>" when either is not
// found. With the banner followed by "a\nb\n\n1: 5\n" the result is "1: 5\n"; output that stops
// right after the summary's empty line gives an empty string, which stays distinct from the
// marker.
std::string afterSummary(const std::string& out)
{
    // Output shorter than the banner compares unequal here, so the search below never starts
    // beyond the end of the string.
    if (out.compare(0, bannerText.size(), bannerText) != 0)
        return "<no summary>";
    // The summary ends with an empty line, and no line inside it is empty.
    const size_t end = out.find("\n\n", bannerText.size());
    if (end == std::string::npos)
        return "<no summary>";
    // Skips both newlines, the one ending the last summary line and the one forming the empty
    // line.
    return out.substr(end + 2);
}

// The message is passed without its prefix or closing mark: "Bad value" becomes "kelvane: Bad
// value! Try -h for help.\n".
std::string usageError(const std::string& message)
{
    return "kelvane: " + message + "! Try -h for help.\n";
}

// Takes a socket type such as SOCK_STREAM or SOCK_DGRAM. The port stays zero in the cleared
// address, so the system picks a free one, and getsockname() then reads back which it was. The
// socket is bound but not put into listening state here.
IdlePort::IdlePort(int socketType)
{
    // Close-on-exec keeps a program started by the test from inheriting the socket and holding the
    // port after this object is gone.
    fd = socket(AF_INET, socketType | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The order matters: a failed socket() stops the chain before bind(), and the port number is
    // known only once bind() has succeeded.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot bind a loopback port");
    // The address holds the port in network byte order, so it is converted before use as a plain
    // number.
    portNumber = ntohs(address.sin_port);
}

// Closing the socket gives up the port, so its number is reserved only during the object's
// lifetime.
IdlePort::~IdlePort()
{
    if (fd >= 0)
        close(fd);
}
