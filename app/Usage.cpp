// SPDX-License-Identifier: MIT
#include "app/Usage.h"

#include <cstdio>
#include <cstdlib>

#include <kelvane/master/MbusMasterFunctions.h>

// Prints the program's banner and its help text on standard output. The banner combines the
// program name, a version fixed at compile time and the version returned by the library; the help
// text starts with that banner, then gives a synopsis line built from the name and one constant
// block of option descriptions. Printing the banner returns to the caller, while printing the help
// text ends the process. The name gets external linkage from its extern declaration in the header;
// without that, a const at namespace scope would be private to this source.
const char* const programName = "kelvane";

namespace {

// The version is the CMake project version, passed in by the build. Builds of
// the sources outside the main project (the fuzz targets) may leave it out.
#ifdef KELVANE_VERSION
const char* const programVersion = KELVANE_VERSION;
#else
// Without this fallback, a build that does not define KELVANE_VERSION would fail to compile, as
// the banner needs a string here.
const char* const programVersion = "unversioned";
#endif

// Printed as it stands after the synopsis line, figures included; some lines
// end with a blank on purpose.
const char* const usageBody =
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

} // namespace

void printBanner()
{
    // The first version is compiled into the program and the second is asked of the library, so a
    // mismatch shows here.
    std::printf(
        "%s %s - Modbus master for the command line (library %s)\n", programName, programVersion, libraryVersion());
    std::printf("Reads and writes Modbus slaves over RTU, ASCII, MODBUS/TCP, UDP and RTU over TCP.\n");
    std::printf("Free software, provided as is, without warranty of any kind.\n");
    std::printf("\n");
}

void printUsage()
{
    printBanner();
    std::printf("Usage: %s [OPTIONS] SERIALPORT|HOST [WRITEVALUES...]\n", programName);
    // fputs takes the text as data, so a percent sign added to it would print as it stands. It
    // appends no newline; the body ends with its own.
    std::fputs(usageBody, stdout);
    // exit flushes the buffered text and runs the atexit handlers, but does not unwind the stack:
    // destructors of the callers' local objects do not run.
    std::exit(1);
}
