// SPDX-License-Identifier: MIT
#include "app/PollLoop.h"

#include <cstdio>
#include <sys/prctl.h>

#include "app/MasterObject.h"
#include "app/RunConfig.h"

namespace {

// Protocol errors and exception responses: the link works, only this poll failed.
bool isTransactionError(MbusResult result)
{
    return (result & 0x80) != 0;
}

MbusResult readValues(MbusMasterFunctions& master, const RunConfig& config)
{
    const int slave = config.slaveAddress;
    const int ref = config.startRef;
    const int count = config.count;
    switch (config.dataType) {
    case DataType::Coil:
        return master.readCoils(slave, ref, intValues, count);
    case DataType::DiscreteInput:
        return master.readDiscreteInputs(slave, ref, intValues, count);
    case DataType::InputReg:
    case DataType::InputRegHex:
        return master.readInputRegisters(slave, ref, regValues, count);
    case DataType::InputInt32:
        return master.readInputInt32(slave, ref, intValues, count);
    case DataType::InputMod10k:
        return master.readInputMod10k(slave, ref, intValues, count);
    case DataType::InputFloat32:
        return master.readInputFloat32(slave, ref, floatValues, count);
    case DataType::HoldingReg:
    case DataType::HoldingRegHex:
        return master.readHoldingRegisters(slave, ref, regValues, count);
    case DataType::HoldingInt32:
        return master.readHoldingInt32(slave, ref, intValues, count);
    case DataType::HoldingMod10k:
        return master.readHoldingMod10k(slave, ref, intValues, count);
    case DataType::HoldingFloat32:
        return master.readHoldingFloat32(slave, ref, floatValues, count);
    }
    return IllegalArgument;
}

// The value lines are formatted here rather than by printf: a poll of ten
// registers costs printf some ten thousand instructions, as much as ten
// transactions of the library. The bytes are those of the formats in the
// comments; floats still go through printf for its rounding.
class LineBuffer {
public:
    ~LineBuffer() { flush(); }
    void flush()
    {
        if (end != text)
            std::fwrite(text, 1, static_cast<size_t>(end - text), stdout);
        end = text;
    }
    // Room for one more line of the integer formats.
    void reserveLine()
    {
        if (text + sizeof text - end < MaxLine)
            flush();
    }
    void put(char c) { *end++ = c; }
    void putDecimal(long value)
    {
        unsigned long magnitude = static_cast<unsigned long>(value);
        if (value < 0) {
            *end++ = '-';
            magnitude = 0UL - magnitude;
        }
        char digits[20];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        while (n > 0)
            *end++ = digits[--n];
    }
    void putHex4(unsigned value)
    {
        static const char hexDigits[] = "0123456789ABCDEF";
        for (int shift = 12; shift >= 0; shift -= 4)
            *end++ = hexDigits[(value >> shift) & 0xF];
    }
    // "[%d]: "
    void putRef(int ref)
    {
        *end++ = '[';
        putDecimal(ref);
        *end++ = ']';
        *end++ = ':';
        *end++ = ' ';
    }

private:
    static constexpr long MaxLine = 64;
    char text[4096];
    char* end = text;
};

void printValue(LineBuffer& out, DataType type, int ref, int index)
{
    switch (type) {
    case DataType::InputReg:
    case DataType::HoldingReg:
        // "[%d]: %hd\n"
        out.reserveLine();
        out.putRef(ref);
        out.putDecimal(regValues[index]);
        out.put('\n');
        break;
    case DataType::InputRegHex:
    case DataType::HoldingRegHex:
        // "[%d]: 0x%04hX\n"
        out.reserveLine();
        out.putRef(ref);
        out.put('0');
        out.put('x');
        out.putHex4(static_cast<unsigned short>(regValues[index]));
        out.put('\n');
        break;
    case DataType::InputFloat32:
    case DataType::HoldingFloat32:
        out.flush();
        std::printf("[%d]: %f\n", ref, static_cast<double>(floatValues[index]));
        break;
    default:
        // "[%d]: %d\n"
        out.reserveLine();
        out.putRef(ref);
        out.putDecimal(intValues[index]);
        out.put('\n');
        break;
    }
}

void printValues(const RunConfig& config)
{
    // References are shown as the user gave them; a 32-bit value spans two.
    const int step = is32BitType(config.dataType) ? 2 : 1;
    LineBuffer out;
    for (int i = 0; i < config.count; ++i)
        printValue(out, config.dataType, config.startRef + step * i, i);
}

void printError(MbusResult result)
{
    // The header goes out first, so both streams read in order when they share a file.
    std::fflush(stdout);
    std::fprintf(stderr, "%s!\n", resultText(result));
}

// Prints the header of the next poll; false when no poll is left.
bool startPoll(RunConfig& config)
{
    if (config.pollCount == -1) {
        std::printf("-- Polling slave... (Ctrl-C to stop)\n");
        return true;
    }
    if (config.pollCount <= 0)
        return false;
    std::printf("-- Polling slave...\n");
    --config.pollCount;
    return true;
}

} // namespace

MbusResult pollSlave()
{
    // The poll rate is kept by sleeping until the next request is due. The
    // kernel's default timer slack lets each such sleep overrun by up to 50 us,
    // and every poll interval with it; a slack of 1 ns keeps them to the rate.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    MbusResult result = Success;
    while (startPoll(runConfig)) {
        // No sleep here: the master's request gap, set from the poll rate, paces the polls.
        result = readValues(*theMaster, runConfig);
        if (result == Success)
            printValues(runConfig);
        else
            printError(result);
        // One write per poll; a pipe or file sees every poll as it ends.
        std::fflush(stdout);
        if (result != Success && !isTransactionError(result))
            return result;
    }
    return result;
}
