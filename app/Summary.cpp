// SPDX-License-Identifier: MIT
#include "app/Summary.h"

#include <cinttypes>
#include <cstdio>

#include "app/RunConfig.h"
#include "app/TlsSettings.h"
#include "app/Usage.h"

namespace {

// Auto would fall into the default along with RtuOverTcp, so chooseProtocol must have resolved the
// protocol first.
const char* protocolName(LinkProtocol protocol)
{
    switch (protocol) {
    case LinkProtocol::Rtu:
        return "Modbus RTU";
    case LinkProtocol::Ascii:
        return "Modbus ASCII";
    case LinkProtocol::Tcp:
        return "MODBUS/TCP";
    case LinkProtocol::Udp:
        return "MODBUS UDP";
    default:
        return "Encapsulated RTU over TCP";
    }
}

bool isIpProtocol(LinkProtocol protocol)
{
    return protocol == LinkProtocol::Tcp || protocol == LinkProtocol::Udp || protocol == LinkProtocol::RtuOverTcp;
}

// A single-write code needs both an explicit -c 1 and exactly one value. One holding register
// written with -c 1 shows 6; the same write without -c shows 16.
const char* functionCodeText(const RunConfig& config)
{
    const bool writing = config.writeCount > 0;
    const bool single = config.singleWrite && config.writeCount == 1;
    switch (config.dataType) {
    case DataType::Coil:
        return single ? "5" : writing ? "15" : "1";
    case DataType::DiscreteInput:
        return "2";
    case DataType::HoldingReg:
    case DataType::HoldingRegHex:
        return single ? "6" : writing ? "16" : "3";
    case DataType::HoldingInt32:
    case DataType::HoldingMod10k:
    case DataType::HoldingFloat32:
        // The 32-bit types have no single-register form.
        return writing ? "16" : "3";
    // The five input register types remain; the parser refuses writes to them, so only the read
    // code is needed.
    default:
        return "4";
    }
}

const char* dataTypeDescription(DataType type)
{
    // The order must follow the DataType numbering, because the type's value is the index into
    // this table.
    static const char* const descriptions[DataTypeCount] = {"discrete output (coil)", "discrete input",
        "16-bit register, input register table", "16-bit register (hex), input register table",
        "32-bit integer, input register table", "32-bit module 10000, input register table",
        "32-bit float, input register table", "16-bit register, output (holding) register table",
        "16-bit register (hex), output (holding) register table", "32-bit integer, output (holding) register table",
        "32-bit module 10000, output (holding) register table", "32-bit float, output (holding) register table"};
    return descriptions[static_cast<int>(type)];
}

const char* parityWord(int32_t parity)
{
    static const char* const words[] = {"none", "odd", "even"};
    // Codes outside 0 to 2 show as "even" instead of indexing past the table.
    return parity >= 0 && parity <= 2 ? words[parity] : "even";
}

void printProtocolLine(const RunConfig& config)
{
    // TLS is not a LinkProtocol value, so it is asked for before the name lookup.
    const char* name = usesTls(config) ? "MODBUS/TCP Security" : protocolName(config.protocol);
    std::printf("Protocol configuration: %s, FC%s\n", name, functionCodeText(config));
}

void printSlaveLine(const RunConfig& config)
{
    std::printf("Slave configuration...: address = %d, ", config.slaveAddress);
    if (config.zeroBasedRefs)
        std::printf("start reference = %d (PDU), ", config.startRef);
    else
        std::printf("start reference = %d, ", config.startRef);
    std::printf("count = %d\n", config.count);
}

void printCommunicationLine(const RunConfig& config)
{
    std::printf("Communication.........: ");
    if (isIpProtocol(config.protocol)) {
        // openIpLink passes the same ipPortOf result to the master, so the line shows the port
        // that is used.
        std::printf("%s, port %d", config.portName, ipPortOf(config));
    } else {
        std::printf("%s, %" PRId64 ", %d, %d, %s", config.portName, config.baudRate, config.dataBits, config.stopBits,
            parityWord(config.parity));
    }
    // Single precision on purpose: 25 ms shows as 0.03, 15 ms as 0.01.
    const float timeoutSeconds = static_cast<float>(config.timeoutMs) / 1000.0f;
    // Widening to double keeps the float's rounding: 0.025 is stored slightly above and 0.015
    // slightly below its decimal value, which decides the second digit.
    std::printf(", t/o %.2f s", static_cast<double>(timeoutSeconds));
    std::printf(", poll rate %d ms\n", config.pollRateMs);
}

void printWordOrderLines(const RunConfig& config)
{
    // The line is built from pieces: with both flags it ends in "big-endian word and float
    // machine", with -i alone in "big-endian word machine".
    if (config.bigEndianInts || config.bigEndianFloats) {
        std::printf("Word swapping.........: Slave configured as big-endian");
        if (config.bigEndianInts)
            std::printf(" word");
        if (config.bigEndianInts && config.bigEndianFloats)
            std::printf(" and");
        if (config.bigEndianFloats)
            std::printf(" float");
        std::printf(" machine\n");
    }
    if (config.enronMode)
        std::printf("32-bit mode...........: Daniel/Enron single 32-bit word\n");
}

} // namespace

// Expects a finished parse: before it, count is still -1 and portName is null.
void printSummary()
{
    const RunConfig& config = runConfig;
    printBanner();
    printProtocolLine(config);
    printSlaveLine(config);
    printCommunicationLine(config);
    std::printf("Data type.............: %s\n", dataTypeDescription(config.dataType));
    printWordOrderLines(config);
    std::printf("\n");
}
