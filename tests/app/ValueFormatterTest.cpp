// SPDX-License-Identifier: MIT
// The poll loop's value lines, byte for byte, for every data type: against
// literal text, and against printf with the formats the formatter stands in for.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/RunConfig.h"
#include "app/ValueFormatter.h"

namespace {

// Compares the text a ValueFormatter writes with two references: literal lines, and the same lines
// built by snprintf. Values holds one array per element type; both helpers receive the whole
// struct, and the data type decides which array is read. The literals pin down the format itself,
// and the printf comparison then covers edge values and long runs. Neither helper checks count
// against the array size, so a test has to pass a count that fits.
struct Values {
    std::vector<int32_t> ints;
    std::vector<int16_t> regs;
    std::vector<float> floats;
};

// What putValues writes, through a memory stream.
std::string formatted(DataType type, int startRef, int count, const Values& v)
{
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    {
        // The inner block ends the formatter's life before the stream is closed, so anything it
        // still writes on destruction goes to an open stream.
        ValueFormatter formatter(out);
        formatter.putValues(type, startRef, count, v.ints.data(), v.regs.data(), v.floats.data());
    }
    // open_memstream makes text and size valid only after a flush or close, so the string is built
    // after this call; the buffer belongs to the caller and is freed below.
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
}

// The same lines by printf, with the tool's formats.
std::string byPrintf(DataType type, int startRef, int count, const Values& v)
{
    std::string out;
    char line[128];
    // A 32-bit value covers two registers, so its lines count 1, 3, 5 from a start of 1.
    const int step = is32BitType(type) ? 2 : 1;
    for (int i = 0; i < count; ++i) {
        const int ref = startRef + step * i;
        const size_t at = static_cast<size_t>(i);
        switch (type) {
        case DataType::InputReg:
        case DataType::HoldingReg:
            std::snprintf(line, sizeof line, "[%d]: %hd\n", ref, v.regs[at]);
            break;
        case DataType::InputRegHex:
        case DataType::HoldingRegHex:
            std::snprintf(line, sizeof line, "[%d]: 0x%04hX\n", ref, static_cast<unsigned short>(v.regs[at]));
            break;
        case DataType::InputFloat32:
        case DataType::HoldingFloat32:
            std::snprintf(line, sizeof line, "[%d]: %f\n", ref, static_cast<double>(v.floats[at]));
            break;
        default:
            std::snprintf(line, sizeof line, "[%d]: %d\n", ref, v.ints[at]);
            break;
        }
        out += line;
    }
    return out;
}

const std::vector<int32_t> edgeInts = {0, 1, -1, 9, 10, -10, 32767, -32768, 65535, 99999999, INT32_MAX, INT32_MIN};
const std::vector<int16_t> edgeRegs = {0, 1, -1, 0x0A, 0xFF, 0x1234, -0x5433, INT16_MAX, INT16_MIN};
// With six decimals 0.0078125 is an exact tie and printf rounds it to the even digit, 0.007812,
// while 1e-7f and FLT_MIN shrink to 0.000000 and -0.0f keeps its sign.
const std::vector<float> edgeFloats = {0.0f, -0.0f, 1.5f, -2.25f, 0.0078125f, 1e-7f, 5e-7f, 123456.789f, FLT_MAX,
    -FLT_MAX, FLT_MIN, HUGE_VALF, -HUGE_VALF, std::nanf("")};

} // namespace

TEST(ValueFormatterTest, LinesOfEveryDataType)
{
    const Values v{{1, 0, -123456, 2147483647}, {42, -1, 0x00AB, -32768}, {1.5f, -0.25f, 100.0f, 3.4e38f}};
    const struct {
        DataType type;
        // References are plain ints here: a start of 65535 goes on to 65536 instead of wrapping,
        // and -1 with a step of 2 leads to 1.
        int startRef;
        const char* expected;
    } cases[] = {
        {DataType::Coil, 1, "[1]: 1\n[2]: 0\n[3]: -123456\n[4]: 2147483647\n"},
        {DataType::DiscreteInput, 0, "[0]: 1\n[1]: 0\n[2]: -123456\n[3]: 2147483647\n"},
        {DataType::InputReg, 100, "[100]: 42\n[101]: -1\n[102]: 171\n[103]: -32768\n"},
        {DataType::HoldingReg, 65535, "[65535]: 42\n[65536]: -1\n[65537]: 171\n[65538]: -32768\n"},
        {DataType::InputRegHex, 1, "[1]: 0x002A\n[2]: 0xFFFF\n[3]: 0x00AB\n[4]: 0x8000\n"},
        {DataType::HoldingRegHex, 7, "[7]: 0x002A\n[8]: 0xFFFF\n[9]: 0x00AB\n[10]: 0x8000\n"},
        {DataType::InputInt32, 1, "[1]: 1\n[3]: 0\n[5]: -123456\n[7]: 2147483647\n"},
        {DataType::HoldingInt32, 0, "[0]: 1\n[2]: 0\n[4]: -123456\n[6]: 2147483647\n"},
        {DataType::InputMod10k, 10, "[10]: 1\n[12]: 0\n[14]: -123456\n[16]: 2147483647\n"},
        {DataType::HoldingMod10k, 1, "[1]: 1\n[3]: 0\n[5]: -123456\n[7]: 2147483647\n"},
        {DataType::InputFloat32, 1,
            "[1]: 1.500000\n[3]: -0.250000\n[5]: 100.000000\n[7]: 339999995214436424907732413799364296704.000000\n"},
        {DataType::HoldingFloat32, -1,
            "[-1]: 1.500000\n[1]: -0.250000\n[3]: 100.000000\n[5]: 339999995214436424907732413799364296704.000000\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatted(c.type, c.startRef, 4, v), c.expected) << static_cast<int>(c.type);
}

TEST(ValueFormatterTest, SameBytesAsPrintfAtTheEdges)
{
    // Every edge value under every type, references at both ends of int.
    const Values v{edgeInts, edgeRegs, edgeFloats};
    for (int type = 0; type < DataTypeCount; ++type) {
        const DataType t = static_cast<DataType>(type);
        // byPrintf indexes the arrays without a bounds check, so count follows the array the type
        // reads: 14 floats, 9 registers or 12 ints.
        const int count = static_cast<int>(t == DataType::InputFloat32 || t == DataType::HoldingFloat32
                ? edgeFloats.size()
                : (bufferCapacity(t) == RegValueCapacity ? edgeRegs.size() : edgeInts.size()));
        // The last start leaves headroom because the references are summed as int: 14 floats in
        // steps of 2 end 26 higher, at INT_MAX - 4.
        for (int startRef : {0, 1, -5, 65535, INT_MIN, INT_MAX - 30})
            EXPECT_EQ(formatted(t, startRef, count, v), byPrintf(t, startRef, count, v))
                << "type " << type << " from " << startRef;
    }
}

TEST(ValueFormatterTest, LongPollsCrossTheBufferUnchanged)
{
    // 2000 coils and full blocks of the widest lines fill the buffer several times.
    Values v;
    for (int i = 0; i < IntValueCapacity; ++i)
        v.ints.push_back(i % 3 == 0 ? INT32_MIN + i : i & 1);
    for (int i = 0; i < RegValueCapacity; ++i) {
        v.regs.push_back(static_cast<int16_t>(-32768 + 517 * i));
        // Index 0 takes the even branch, so the odd one never divides by zero; wide numbers
        // alternate with short ones such as 0.333333.
        v.floats.push_back(i % 2 == 0 ? -FLT_MAX / static_cast<float>(i + 1) : 1.0f / static_cast<float>(i));
    }
    const struct {
        DataType type;
        int count;
    } cases[] = {{DataType::Coil, MaxBitCount}, {DataType::HoldingMod10k, MaxRegisterCount},
        {DataType::InputReg, MaxRegisterCount}, {DataType::HoldingRegHex, MaxRegisterCount},
        {DataType::HoldingFloat32, MaxRegisterCount}};
    for (const auto& c : cases)
        EXPECT_EQ(formatted(c.type, -2147483000, c.count, v), byPrintf(c.type, -2147483000, c.count, v))
            << static_cast<int>(c.type);
}
