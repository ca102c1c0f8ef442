// SPDX-License-Identifier: MIT
#include "app/CommandLine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "app/RunConfig.h"
#include "app/Usage.h"
#include "app/ValueConversion.h"

namespace {

// "+": scanning stops at the first non-option, so everything after the host is a write value.
const char* const optionString = "+h14:if0ea:r:c:b:d:s:p:t:m:o:l:";

bool inRange(int32_t value, int32_t low, int32_t high)
{
    return value >= low && value <= high;
}

// --version wins over --help wherever either stands.
void preScan(int argc, char** argv)
{
    // The whole argument list is searched for --version before --help is looked at. Both are
    // matched here because getopt knows only single letters and would turn either one into a
    // failUsage call. Values after the host are searched too.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            printBanner();
            std::exit(1);
        }
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0)
            printUsage();
    }
}

// Matches the -m text exactly, case included; "enc" selects RtuOverTcp. Auto has no name, so it
// remains only when -m is absent.
void setProtocol(const char* text)
{
    struct Name {
        const char* text;
        LinkProtocol protocol;
    };
    static const Name names[] = {{"tcp", LinkProtocol::Tcp}, {"udp", LinkProtocol::Udp}, {"rtu", LinkProtocol::Rtu},
        {"ascii", LinkProtocol::Ascii}, {"enc", LinkProtocol::RtuOverTcp}};
    for (const Name& name : names) {
        if (std::strcmp(text, name.text) == 0) {
            runConfig.protocol = name.protocol;
            return;
        }
    }
    failUsage("Invalid protocol parameter");
}

// -p is the serial parity for the three parity words and the IP port otherwise.
void setParityOrPort(const char* text)
{
    static const char* const parityWords[] = {"none", "odd", "even"};
    for (int32_t code = 0; code < 3; ++code) {
        if (std::strcmp(text, parityWords[code]) == 0) {
            runConfig.parity = code;
            return;
        }
    }
    // Anything that is not a parity word is read as a number. Because each kind sets its own
    // field, -p may be given twice, as in -p none -p 1502.
    const int32_t port = optionInt32(text);
    if (!inRange(port, 1, 65535))
        failUsage("Invalid parity or port parameter");
    runConfig.ipPort = port;
    // A port of 502 given with -p equals the field's default, so only this flag tells the two
    // apart.
    runConfig.ipPortGiven = true;
}

// Stores an integer option after checking it against low..high.
void setRangedOption(int32_t* field, const char* text, int32_t low, int32_t high, const char* message)
{
    const int32_t value = optionInt32(text);
    if (!inRange(value, low, high))
        failUsage(message);
    *field = value;
}

void setBaudRate(const char* text)
{
    const int64_t baudRate = optionInt64(text);
    if (baudRate == 0)
        failUsage("Invalid baudrate parameter");
    runConfig.baudRate = baudRate;
}

void setChoiceOption(int32_t* field, const char* text, int32_t first, int32_t second, const char* message)
{
    const int32_t value = optionInt32(text);
    if (value != first && value != second)
        failUsage(message);
    *field = value;
}

// singleWrite needs an explicit -c 1: the default count of 1 is filled in later by checkCount,
// which leaves the flag false.
void setCount(const char* text)
{
    runConfig.count = optionInt32(text);
    runConfig.singleWrite = runConfig.count == 1;
}

void setTimeout(const char* text)
{
    if (!optionSecondsToMs(text, 10, 10000, &runConfig.timeoutMs))
        failUsage("Invalid time-out parameter");
}

void setDataType(const char* text)
{
    if (!dataTypeFromText(text, &runConfig.dataType))
        failUsage("Invalid data type parameter");
}

// Each option is checked as it is read, so the first bad one from the left is reported.
void applyOption(int option, const char* arg)
{
    switch (option) {
    case 'm':
        setProtocol(arg);
        break;
    case 'a':
        // Address 0 passes here; chooseProtocol refuses it on a serial line, once the protocol is
        // known.
        setRangedOption(&runConfig.slaveAddress, arg, 0, 255, "Invalid slave address parameter");
        break;
    case 'r':
        // No range check yet: the limits depend on -0, which may still follow.
        runConfig.startRef = optionInt32(arg);
        break;
    case 'c':
        setCount(arg);
        break;
    case 't':
        setDataType(arg);
        break;
    case 'i':
        runConfig.bigEndianInts = true;
        break;
    case 'f':
        runConfig.bigEndianFloats = true;
        break;
    case 'e':
        runConfig.enronMode = true;
        break;
    case '0':
        runConfig.zeroBasedRefs = true;
        break;
    case '1':
        runConfig.pollCount = 1;
        break;
    case 'l':
        setRangedOption(&runConfig.pollRateMs, arg, 0, 10000, "Invalid poll rate parameter");
        break;
    case 'o':
        setTimeout(arg);
        break;
    case 'p':
        setParityOrPort(arg);
        break;
    case 'b':
        setBaudRate(arg);
        break;
    case 'd':
        setChoiceOption(&runConfig.dataBits, arg, 7, 8, "Invalid databits parameter");
        break;
    case 's':
        setChoiceOption(&runConfig.stopBits, arg, 1, 2, "Invalid stopbits parameter");
        break;
    case '4':
        setRangedOption(&runConfig.rtsDelayMs, arg, 1, 1000, "Invalid RTS delay parameter");
        break;
    case 'h':
        printUsage();
    // getopt returns '?' for an unknown letter and for a missing value, and both end up here.
    default:
        failUsage("Unrecognized option or missing option parameter");
    }
}

// Returns the index of the first argument after the options.
int scanOptions(int argc, char** argv)
{
    // Silences getopt's own messages, so a bad option yields just the line from failUsage.
    opterr = 0;
    int option = 0;
    while ((option = getopt(argc, argv, optionString)) != -1)
        applyOption(option, optarg);
    return optind;
}

void checkCount()
{
    if (runConfig.writeCount != 0 && runConfig.count != -1 && runConfig.writeCount != runConfig.count)
        failUsage("-c parameter must match number of write values or being omitted");
    if (runConfig.count == -1) {
        runConfig.count = 1;
        return;
    }
    // The limit is 2000 for coils and discrete inputs and 125 otherwise, which does not exceed the
    // capacity of the matching buffer.
    const int32_t maxCount = isBitType(runConfig.dataType) ? MaxBitCount : MaxRegisterCount;
    if (!inRange(runConfig.count, 1, maxCount))
        failUsage("Invalid count parameter");
}

// Runs after all options are read, since -0 shifts the range: 0 is valid only with it, 65536 only
// without it.
void checkStartRef()
{
    const bool valid =
        runConfig.zeroBasedRefs ? inRange(runConfig.startRef, 0, 65535) : inRange(runConfig.startRef, 1, 65536);
    if (!valid)
        failUsage("Invalid reference parameter");
}

// Needs portName, which parseCommandLine sets just before. Without -m, a slash as in /dev/ttyS0
// selects Rtu, and a name such as plc1 selects Tcp.
void chooseProtocol()
{
    if (runConfig.protocol == LinkProtocol::Auto) {
        const bool looksLikeDevice = std::strchr(runConfig.portName, '/') != nullptr;
        runConfig.protocol = looksLikeDevice ? LinkProtocol::Rtu : LinkProtocol::Tcp;
    }
    const bool serial = runConfig.protocol == LinkProtocol::Rtu || runConfig.protocol == LinkProtocol::Ascii;
    if (serial && runConfig.slaveAddress == 0)
        failUsage("Invalid slave address parameter");
}

// Each type writes to the buffer that bufferCapacity measures for it, so index must be below that
// capacity.
bool convertWriteValue(DataType type, const char* text, int index)
{
    switch (type) {
    case DataType::Coil:
        return toCoilValue(text, &intValues[index]);
    case DataType::HoldingReg:
    case DataType::HoldingRegHex:
        return toRegisterValue(text, &regValues[index]);
    case DataType::HoldingInt32:
        return toInt32Value(text, &intValues[index]);
    case DataType::HoldingMod10k:
        return toMod10kValue(text, &intValues[index]);
    // Only HoldingFloat32 gets here, as checkWritable has already ended the process for the input
    // types.
    default:
        return toFloatValue(text, &floatValues[index]);
    }
}

// Called only for a write. The failing cases need no break because failUsage does not return.
void checkWritable(DataType type)
{
    switch (type) {
    case DataType::DiscreteInput:
    case DataType::InputReg:
    case DataType::InputRegHex:
    case DataType::InputInt32:
    case DataType::InputFloat32:
        failUsage("This data type is read only");
    case DataType::InputMod10k:
        failUsage("Write not supported for this data type");
    default:
        break;
    }
}

void convertWriteValues(char** values)
{
    const DataType type = runConfig.dataType;
    checkWritable(type);
    // Without -c nothing else bounds the list; refuse it before anything is stored.
    if (runConfig.writeCount > bufferCapacity(type))
        failUsage("Too many write values for this data type");
    for (int i = 0; i < runConfig.writeCount; ++i) {
        if (!convertWriteValue(type, values[i], i))
            failUsage("Illegal write data value");
    }
}

} // namespace

// Callers rely on this never returning: they go on to use the checked value right after the call.
// std::exit also runs the registered exit handlers.
void failUsage(const char* message)
{
    std::fprintf(stderr, "%s: %s! Try -h for help.\n", programName, message);
    std::exit(1);
}

// The order matters: options first, then count and reference, which depend on several options,
// then the host, which decides an unset protocol. Write values come last because their conversion
// needs the final data type.
void parseCommandLine(int argc, char** argv)
{
    if (argc > 1)
        preScan(argc, argv);
    const int firstArgument = scanOptions(argc, argv);
    // For "-c 2 host 5 6" argc is 6 and the host is at index 3, which leaves 2 write values;
    // without a host the result is -1.
    runConfig.writeCount = argc - firstArgument - 1;
    if (runConfig.writeCount < 0)
        failUsage("Serialport or host parameter missing");
    checkCount();
    checkStartRef();
    runConfig.portName = argv[firstArgument];
    chooseProtocol();
    if (runConfig.writeCount > 0)
        convertWriteValues(argv + firstArgument + 1);
}
