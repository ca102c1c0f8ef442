// SPDX-License-Identifier: MIT
// 32-bit values on pairs of registers (or single Daniel/Enron registers):
// integers, floats and modulo-10000 numbers.
#include <kelvane/master/MbusFunctionCode.h>
#include <kelvane/master/MbusMasterFunctions.h>
#include <kelvane/master/PduFields.h>

#include <cstring>

namespace {

// A write request carries at most 252 data bytes, 4 per value; the register
// block write then narrows this to 61 values.
constexpr int MaxWriteValues = MbusMasterFunctions::PduDataSize / 4;
constexpr int MaxReadValues = MbusMasterFunctions::MaxRegisterBlockWords / 2;
constexpr int32_t Mod10kBase = 10000;
static_assert(MbusMasterFunctions::MaxMod10kValue / Mod10kBase == INT16_MAX, "high part of the largest mod-10k value");
static_assert(MbusMasterFunctions::MinMod10kValue / Mod10kBase == INT16_MIN, "high part of the smallest mod-10k value");

uint32_t joinPair(const int16_t* pair, bool highFirst)
{
    const uint32_t first = pdu::bitsOf(pair[0]);
    const uint32_t second = pdu::bitsOf(pair[1]);
    return highFirst ? (first << 16) | second : (second << 16) | first;
}

void splitPair(uint32_t bits, bool highFirst, int16_t* pair)
{
    const int16_t high = pdu::registerOf(bits >> 16);
    const int16_t low = pdu::registerOf(bits);
    pair[0] = highFirst ? high : low;
    pair[1] = highFirst ? low : high;
}

} // namespace

int MbusMasterFunctions::pairQuantity(int slave, int count) const
{
    const bool enron = isValidSlave(slave) && hasOption(slave, SlaveOptEnron);
    return enron ? count : 2 * count;
}

bool MbusMasterFunctions::highWordFirst(int slave, uint8_t orderBit) const
{
    return isValidSlave(slave) && hasOption(slave, orderBit);
}

// ---- Reads ----

MbusResult MbusMasterFunctions::readPairs(int functionCode, int slave, int startRef, int16_t* words, int count)
{
    // No override reads more than MaxRegisterBlockWords, so a larger count
    // could never succeed; refusing it here also keeps 2 * count in range.
    if (count < 1 || count > MaxReadValues)
        return IllegalArgument;
    return readRegisterBlock(functionCode, slave, startRef, words, 2 * count, pairQuantity(slave, count));
}

// The words are staged in a local buffer rather than in the caller's array,
// which holds 32-bit objects and must not be written as 16-bit ones.
MbusResult MbusMasterFunctions::readInt32Block(int functionCode, int slave, int startRef, int32_t* values, int count)
{
    if (values == nullptr)
        return IllegalArgument;
    pdu::clearValues(values, count);
    int16_t words[MaxRegisterBlockWords];
    const MbusResult result = readPairs(functionCode, slave, startRef, words, count);
    if (result != Success)
        return result;
    const bool highFirst = highWordFirst(slave, SlaveOptBigEndianInts);
    for (int i = 0; i < count; ++i)
        values[i] = static_cast<int32_t>(joinPair(words + 2 * i, highFirst));
    return Success;
}

MbusResult MbusMasterFunctions::readFloat32Block(int functionCode, int slave, int startRef, float* values, int count)
{
    if (values == nullptr)
        return IllegalArgument;
    pdu::clearValues(values, count);
    int16_t words[MaxRegisterBlockWords];
    const MbusResult result = readPairs(functionCode, slave, startRef, words, count);
    if (result != Success)
        return result;
    const bool highFirst = highWordFirst(slave, SlaveOptBigEndianFloats);
    for (int i = 0; i < count; ++i) {
        // The 32 bits move unchanged: no conversion may touch a NaN's payload.
        const uint32_t bits = joinPair(words + 2 * i, highFirst);
        std::memcpy(&values[i], &bits, sizeof bits);
    }
    return Success;
}

MbusResult MbusMasterFunctions::readMod10kBlock(int functionCode, int slave, int startRef, int32_t* values, int count)
{
    if (values == nullptr)
        return IllegalArgument;
    pdu::clearValues(values, count);
    int16_t words[MaxRegisterBlockWords];
    const MbusResult result = readPairs(functionCode, slave, startRef, words, count);
    if (result != Success)
        return result;
    // The register at the lower address is the high part, whatever the word-order options.
    for (int i = 0; i < count; ++i)
        values[i] = static_cast<int32_t>(words[2 * i]) * Mod10kBase + words[2 * i + 1];
    return Success;
}

MbusResult MbusMasterFunctions::readHoldingInt32(int slave, int startRef, int32_t* values, int count)
{
    return readInt32Block(MbusFcReadHoldingRegisters, slave, startRef, values, count);
}

MbusResult MbusMasterFunctions::readInputInt32(int slave, int startRef, int32_t* values, int count)
{
    return readInt32Block(MbusFcReadInputRegisters, slave, startRef, values, count);
}

MbusResult MbusMasterFunctions::readHoldingFloat32(int slave, int startRef, float* values, int count)
{
    return readFloat32Block(MbusFcReadHoldingRegisters, slave, startRef, values, count);
}

MbusResult MbusMasterFunctions::readInputFloat32(int slave, int startRef, float* values, int count)
{
    return readFloat32Block(MbusFcReadInputRegisters, slave, startRef, values, count);
}

MbusResult MbusMasterFunctions::readHoldingMod10k(int slave, int startRef, int32_t* values, int count)
{
    return readMod10kBlock(MbusFcReadHoldingRegisters, slave, startRef, values, count);
}

MbusResult MbusMasterFunctions::readInputMod10k(int slave, int startRef, int32_t* values, int count)
{
    return readMod10kBlock(MbusFcReadInputRegisters, slave, startRef, values, count);
}

// ---- Writes: the values are rearranged in a local copy, never in place ----

MbusResult MbusMasterFunctions::writePairs(int slave, int startRef, const int16_t* words, int count)
{
    return writeRegisterBlock(slave, startRef, words, 2 * count, pairQuantity(slave, count));
}

MbusResult MbusMasterFunctions::writeHoldingInt32(int slave, int startRef, const int32_t* values, int count)
{
    if (values == nullptr || count < 1 || count > MaxWriteValues)
        return IllegalArgument;
    int16_t words[2 * MaxWriteValues];
    const bool highFirst = highWordFirst(slave, SlaveOptBigEndianInts);
    for (int i = 0; i < count; ++i)
        splitPair(static_cast<uint32_t>(values[i]), highFirst, words + 2 * i);
    return writePairs(slave, startRef, words, count);
}

MbusResult MbusMasterFunctions::writeHoldingFloat32(int slave, int startRef, const float* values, int count)
{
    if (values == nullptr || count < 1 || count > MaxWriteValues)
        return IllegalArgument;
    int16_t words[2 * MaxWriteValues];
    const bool highFirst = highWordFirst(slave, SlaveOptBigEndianFloats);
    for (int i = 0; i < count; ++i) {
        uint32_t bits = 0;
        std::memcpy(&bits, &values[i], sizeof bits);
        splitPair(bits, highFirst, words + 2 * i);
    }
    return writePairs(slave, startRef, words, count);
}

MbusResult MbusMasterFunctions::writeHoldingMod10k(int slave, int startRef, const int32_t* values, int count)
{
    if (values == nullptr || count < 1 || count > MaxWriteValues)
        return IllegalArgument;
    int16_t words[2 * MaxWriteValues];
    for (int i = 0; i < count; ++i) {
        // The high part is read back as a signed register: beyond these bounds it
        // would not fit one, and another value would be stored.
        if (values[i] < MinMod10kValue || values[i] > MaxMod10kValue)
            return IllegalArgument;
        // Division truncates toward zero, so the low part keeps the sign of the value.
        const int32_t high = values[i] / Mod10kBase;
        const int32_t low = values[i] - high * Mod10kBase;
        words[2 * i] = pdu::registerOf(static_cast<uint32_t>(high));
        words[2 * i + 1] = pdu::registerOf(static_cast<uint32_t>(low));
    }
    return writePairs(slave, startRef, words, count);
}
