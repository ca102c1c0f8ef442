// SPDX-License-Identifier: MIT
// 32-bit integers, floats and modulo-10000 numbers through the scripted transport.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>

#include "ScriptedMaster.h"

namespace {

// Checks how 32-bit integers, floats and modulo-10000 numbers are packed into 16-bit registers by
// the read and write calls of a master. A test sets options on a ScriptedMaster, scripts the
// reply, makes the call, then compares the returned values and the recorded request with expected
// bytes. The read table goes through readAs, which reduces results to raw bits so that one table
// can hold integers and floats. Other tests cover count limits, refusals that must send nothing,
// and what is left in the caller's arrays. The script has to be in place before the call that uses
// it.
enum class Kind { HoldingInt32, InputInt32, HoldingFloat32, InputFloat32, HoldingMod10k, InputMod10k };

// Copies the bytes, so a comparison is exact even for NaN, which never equals itself under ==.
uint32_t bitsOf(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Reads count values of a kind and returns their 32 bits.
MbusResult readAs(MbusMasterFunctions& master, Kind kind, int slave, int count, uint32_t* bits)
{
    // Both arrays hold 64 values, so count must not exceed 64. They start at zero, and the copy
    // loop below runs even after a failed read.
    int32_t ints[64] = {};
    float floats[64] = {};
    MbusResult result = IllegalArgument;
    switch (kind) {
    case Kind::HoldingInt32:
        result = master.readHoldingInt32(slave, 1, ints, count);
        break;
    case Kind::InputInt32:
        result = master.readInputInt32(slave, 1, ints, count);
        break;
    case Kind::HoldingMod10k:
        result = master.readHoldingMod10k(slave, 1, ints, count);
        break;
    case Kind::InputMod10k:
        result = master.readInputMod10k(slave, 1, ints, count);
        break;
    case Kind::HoldingFloat32:
        result = master.readHoldingFloat32(slave, 1, floats, count);
        break;
    case Kind::InputFloat32:
        result = master.readInputFloat32(slave, 1, floats, count);
        break;
    }
    const bool isFloat = kind == Kind::HoldingFloat32 || kind == Kind::InputFloat32;
    // The cast wraps modulo 2^32, so the integer -2 becomes 0xFFFFFFFE, the form in which the
    // table writes negative results.
    for (int i = 0; i < count; ++i)
        bits[i] = isFloat ? bitsOf(floats[i]) : static_cast<uint32_t>(ints[i]);
    return result;
}

// One read of two values from reference 1 of slave 1. The reply starts with its byte count, 08 for
// two 4-byte values.
struct ReadCase {
    const char* name;
    uint8_t options;
    Kind kind;
    std::string reply;
    // Start address, then quantity. Reference 1 goes out as address 0. Two values count as 4
    // registers, or as 2 in Enron mode, where the quantity is the number of values.
    std::string request;
    int functionCode;
    // Expected raw bits of the two values; float rows fill them through bitsOf or as a literal
    // pattern.
    uint32_t first;
    uint32_t second;
};

constexpr uint8_t Ints = SlaveOptBigEndianInts;
constexpr uint8_t Floats = SlaveOptBigEndianFloats;
constexpr uint8_t Enron = SlaveOptEnron;

// Words 5678 1234 give 0x12345678 with the low word first and 0x56781234 with the high word first.
// Integers and floats each follow their own option bit. Modulo-10000 pairs keep the high part
// first whatever the bits say: 000C 0D80 is 12 * 10000 + 3456 = 123456, and both parts are signed,
// so FFFF FFFF is -10000 - 1 = -10001.
TEST(DataFunctionsTest, WordOrderEnronAndMod10kReads)
{
    const ReadCase cases[] = {
        {"int32 low word first", 0, Kind::HoldingInt32, "08 56 78 12 34 FF FE FF FF", "00 00 00 04", 3, 0x12345678,
            0xFFFFFFFE},
        {"int32 high word first", Ints, Kind::InputInt32, "08 56 78 12 34 FF FE FF FF", "00 00 00 04", 4, 0x56781234,
            0xFFFEFFFF},
        {"int32 float bit does not apply", Floats, Kind::HoldingInt32, "08 56 78 12 34 FF FE FF FF", "00 00 00 04", 3,
            0x12345678, 0xFFFFFFFE},
        {"int32 Enron", Enron | Ints | Floats, Kind::HoldingInt32, "08 12 34 56 78 00 00 00 01", "00 00 00 02", 3,
            0x12345678, 0x00000001},
        {"int32 Enron low word first", Enron, Kind::HoldingInt32, "08 12 34 56 78 00 00 00 01", "00 00 00 02", 3,
            0x56781234, 0x00010000},
        {"float low word first", 0, Kind::InputFloat32, "08 00 00 3F C0 00 00 C0 10", "00 00 00 04", 4, bitsOf(1.5f),
            bitsOf(-2.25f)},
        {"float high word first", Floats, Kind::HoldingFloat32, "08 3F C0 00 00 C0 10 00 00", "00 00 00 04", 3,
            bitsOf(1.5f), bitsOf(-2.25f)},
        {"float int bit does not apply", Ints, Kind::HoldingFloat32, "08 00 00 3F C0 00 00 C0 10", "00 00 00 04", 3,
            bitsOf(1.5f), bitsOf(-2.25f)},
        {"float NaN payload kept", 0, Kind::HoldingFloat32, "08 00 01 7F A0 FF FF FF FF", "00 00 00 04", 3, 0x7FA00001,
            0xFFFFFFFF},
        {"mod10k", 0, Kind::HoldingMod10k, "08 00 0C 0D 80 FF FF FF FF", "00 00 00 04", 3, 123456,
            static_cast<uint32_t>(-10001)},
        {"mod10k ignores word order", Ints | Floats, Kind::InputMod10k, "08 00 0C 0D 80 FF FF FF FF", "00 00 00 04", 4,
            123456, static_cast<uint32_t>(-10001)},
        {"mod10k extremes", 0, Kind::HoldingMod10k, "08 7F FF 7F FF 80 00 80 00", "00 00 00 04", 3,
            static_cast<uint32_t>(32767 * 10000 + 32767), static_cast<uint32_t>(-32768 * 10000 - 32768)},
        {"mod10k Enron", Enron, Kind::HoldingMod10k, "08 00 0C 0D 80 00 00 00 07", "00 00 00 02", 3, 123456, 7},
    };
    for (const ReadCase& c : cases) {
        ScriptedMaster master;
        // Enron mode goes first because it can bring word order with it: the write table gets high
        // word first from this call alone. The explicit set or clear of both order bits afterwards
        // makes the "Enron low word first" row possible.
        if (c.options & Enron)
            master.setEnronMode(1);
        if (!(c.options & Ints))
            master.clearBigEndianInts(1);
        else
            master.setBigEndianInts(1);
        if (!(c.options & Floats))
            master.clearBigEndianFloats(1);
        else
            master.setBigEndianFloats(1);
        // Stops the test if the setters did not produce exactly the option byte of the row, since
        // the later checks would then describe another setup.
        ASSERT_EQ(master.slaveOptions(1), c.options) << c.name;
        master.script(c.reply);
        uint32_t bits[2] = {};
        EXPECT_EQ(readAs(master, c.kind, 1, 2, bits), Success) << c.name;
        EXPECT_EQ(master.lastCall().functionCode, c.functionCode) << c.name;
        EXPECT_EQ(master.lastCall().request, c.request) << c.name;
        // One byte count plus two values of 4 bytes, the same in Enron mode.
        EXPECT_EQ(master.lastCall().replyLen, 9) << c.name;
        EXPECT_EQ(bits[0], c.first) << c.name;
        EXPECT_EQ(bits[1], c.second) << c.name;
    }
}

// A reply whose byte count does not match the request is rejected, and the output is zeroed
// instead of keeping old or partial data.
TEST(DataFunctionsTest, ReadFailuresLeaveZeros)
{
    for (const Kind kind : {Kind::HoldingInt32, Kind::InputFloat32, Kind::HoldingMod10k}) {
        ScriptedMaster master;
        // Nonzero start values, so that the zeros checked below must come from the call.
        int32_t ints[2] = {5, 5};
        float floats[2] = {5.0f, 5.0f};
        // Byte count 4 for two values (8 bytes).
        master.script("04 00 01 00 02 00 03 00 04");
        if (kind == Kind::InputFloat32) {
            EXPECT_EQ(master.readInputFloat32(1, 1, floats, 2), InvalidReply);
            // The OR is zero only if both floats are +0.0; a negative zero would show its sign
            // bit.
            EXPECT_EQ(bitsOf(floats[0]) | bitsOf(floats[1]), 0u);
        } else {
            const MbusResult result = kind == Kind::HoldingInt32 ? master.readHoldingInt32(1, 1, ints, 2)
                                                                 : master.readHoldingMod10k(1, 1, ints, 2);
            EXPECT_EQ(result, InvalidReply);
            EXPECT_EQ(ints[0] | ints[1], 0);
        }
    }
}

// A read covers at most 125 registers here, and a value takes two, so 62 values (124 registers)
// pass and 63 (126) are refused.
TEST(DataFunctionsTest, ReadCountLimits)
{
    ScriptedMaster master;
    int32_t values[63];
    // Just the byte count 248 without data. The result is not checked, as this call serves to
    // record the request: quantity 0x7C = 124 and a reply of 1 + 248 = 249 bytes.
    master.script("F8");
    master.readHoldingInt32(1, 1, values, 62);
    EXPECT_EQ(master.lastCall().request, "00 00 00 7C");
    EXPECT_EQ(master.lastCall().replyLen, 249);

    // A refused count still clears the output, all 63 entries of it, although nothing is sent.
    std::fill(std::begin(values), std::end(values), 9);
    master.calls.clear();
    EXPECT_EQ(master.readHoldingInt32(1, 1, values, 63), IllegalArgument);
    EXPECT_TRUE(master.calls.empty());
    for (int i = 0; i < 63; ++i)
        ASSERT_EQ(values[i], 0) << i;
    EXPECT_EQ(master.readHoldingFloat32(1, 1, nullptr, 1), IllegalArgument);
    EXPECT_EQ(master.readInputInt32(1, 1, values, 0), IllegalArgument);
    EXPECT_EQ(master.readInputInt32(256, 1, values, 1), IllegalArgument);
    EXPECT_TRUE(master.calls.empty());
}

// A transport whose block read reaches further than 125 words (as the
// extended-address read does); it answers word i with the value i.
class WideBlockMaster : public ScriptedMaster {
public:
    // Registers to be delivered, two for each 32-bit value.
    int lastWordCount = 0;
    // Quantity meant for the request. It equals the word count normally and is half of it in Enron
    // mode: 100 values are 200 words but quantity 100.
    int lastQuantity = 0;

    MbusResult readRegisterBlock(
        int functionCode, int slave, int startRef, int16_t* values, int wordCount, int quantity) override
    {
        (void)functionCode;
        (void)slave;
        (void)startRef;
        // Recorded before the range check, so refused calls show up here too.
        lastWordCount = wordCount;
        lastQuantity = quantity;
        if (wordCount < 1 || wordCount > MaxRegisterBlockWords)
            return IllegalArgument;
        for (int i = 0; i < wordCount; ++i)
            values[i] = static_cast<int16_t>(i);
        return Success;
    }
};

// The value functions must take their upper limit from the block read and not from a fixed 125
// words: 1250 values need 2500 words and pass, 1251 need 2502 and are refused.
TEST(DataFunctionsTest, ReadsGoAsFarAsTheBlockReadAllows)
{
    static int32_t values[1251];
    WideBlockMaster master;
    // With the high word first, value i is built from words 2i and 2i + 1, so value 0 is
    // 0x00000001 and value 1249 holds 2498 and 2499.
    master.setBigEndianInts(1);
    ASSERT_EQ(master.readHoldingInt32(1, 1, values, 1250), Success);
    EXPECT_EQ(master.lastWordCount, 2500);
    EXPECT_EQ(master.lastQuantity, 2500);
    EXPECT_EQ(values[0], 0x00000001);
    EXPECT_EQ(values[1249], (2498 << 16) | 2499);

    // Options are kept by slave number, so this read addresses slave 2 as well. Value 99 comes
    // from words 198 and 199: 198 * 10000 + 199 = 1980199.
    master.setEnronMode(2);
    ASSERT_EQ(master.readInputMod10k(2, 1, values, 100), Success);
    EXPECT_EQ(master.lastQuantity, 100);
    EXPECT_EQ(values[99], 198 * 10000 + 199);

    values[0] = 1;
    EXPECT_EQ(master.readHoldingInt32(1, 1, values, 1251), IllegalArgument);
    EXPECT_EQ(values[0], 0);
}

// One write to slave 1, held as a callable so that rows with different value types and functions
// share a table.
struct WriteCase {
    const char* name;
    uint8_t options;
    std::function<MbusResult(MbusMasterFunctions&)> call;
    // Address, quantity, byte count and data. The first four bytes also serve as the scripted
    // reply.
    std::string request;
};

// These arrays live at namespace scope so that the captureless lambdas in the table can use them.
const int32_t intPair[] = {0x12345678, -2};
const float floatOne[] = {1.5f};
// -12345 splits into -1 and -2345, sent as FFFF F6D7: the remainder keeps the sign of the value.
const int32_t mod10kPair[] = {-12345, 123456};
const int32_t enronThree[] = {1, 2, 3};

TEST(DataFunctionsTest, WordOrderEnronAndMod10kWrites)
{
    using M = MbusMasterFunctions;
    const WriteCase cases[] = {
        {"int32 low word first", 0, [](M& m) { return m.writeHoldingInt32(1, 1, intPair, 2); },
            "00 00 00 04 08 56 78 12 34 FF FE FF FF"},
        {"int32 high word first", Ints, [](M& m) { return m.writeHoldingInt32(1, 1, intPair, 2); },
            "00 00 00 04 08 12 34 56 78 FF FF FF FE"},
        {"float low word first", 0, [](M& m) { return m.writeHoldingFloat32(1, 1, floatOne, 1); },
            "00 00 00 02 04 00 00 3F C0"},
        {"float high word first", Floats, [](M& m) { return m.writeHoldingFloat32(1, 1, floatOne, 1); },
            "00 00 00 02 04 3F C0 00 00"},
        {"float int bit does not apply", Ints, [](M& m) { return m.writeHoldingFloat32(1, 1, floatOne, 1); },
            "00 00 00 02 04 00 00 3F C0"},
        {"mod10k", 0, [](M& m) { return m.writeHoldingMod10k(1, 1, mod10kPair, 2); },
            "00 00 00 04 08 FF FF F6 D7 00 0C 0D 80"},
        {"mod10k ignores word order", Ints | Floats, [](M& m) { return m.writeHoldingMod10k(1, 1, mod10kPair, 2); },
            "00 00 00 04 08 FF FF F6 D7 00 0C 0D 80"},
        {"int32 Enron", Enron | Ints | Floats, [](M& m) { return m.writeHoldingInt32(1, 1, enronThree, 3); },
            "00 00 00 03 0C 00 00 00 01 00 00 00 02 00 00 00 03"},
    };
    for (const WriteCase& c : cases) {
        ScriptedMaster master;
        // Enron mode alone is expected to give high word first, so the Enron row sets no order
        // bits itself.
        if (c.options & Enron)
            master.setEnronMode(1);
        else {
            if (c.options & Ints)
                master.setBigEndianInts(1);
            if (c.options & Floats)
                master.setBigEndianFloats(1);
        }
        const std::vector<uint8_t> request = hexBytes(c.request);
        // A function 16 reply echoes the address and quantity, which are the first four bytes of
        // the request.
        master.reply.assign(request.begin(), request.begin() + 4);
        EXPECT_EQ(c.call(master), Success) << c.name;
        EXPECT_EQ(master.lastCall().functionCode, 16) << c.name;
        EXPECT_EQ(master.lastCall().request, c.request) << c.name;
    }
}

// Three values occupy six registers, but in Enron mode the echoed quantity must be 3; an echo of 6
// is an invalid reply.
TEST(DataFunctionsTest, EnronWriteExpectsTheValueCountEchoed)
{
    ScriptedMaster master;
    master.setEnronMode(1);
    master.script("00 00 00 06");
    EXPECT_EQ(master.writeHoldingInt32(1, 1, enronThree, 3), InvalidReply);
    master.script("00 00 00 03");
    EXPECT_EQ(master.writeHoldingInt32(0, 1, enronThree, 3), Success);
}

// 61 values make 122 registers (0x7A) and 244 data bytes (0xF4); with 4 bytes of address and
// quantity and the byte count, the request is 249 bytes. 62 values would need 124 registers, one
// above the limit of 123 for function 16.
TEST(DataFunctionsTest, WriteCountLimits)
{
    static int32_t values[64];
    static float floats[64];
    ScriptedMaster master;
    master.script("00 00 00 7A");
    ASSERT_EQ(master.writeHoldingInt32(1, 1, values, 61), Success);
    EXPECT_EQ(hexBytes(master.lastCall().request).size(), 249u);
    EXPECT_EQ(master.lastCall().request.substr(0, 14), "00 00 00 7A F4");

    master.calls.clear();
    for (const int count : {0, 62, 63, 64, -1}) {
        EXPECT_EQ(master.writeHoldingInt32(1, 1, values, count), IllegalArgument) << count;
        EXPECT_EQ(master.writeHoldingFloat32(1, 1, floats, count), IllegalArgument) << count;
        EXPECT_EQ(master.writeHoldingMod10k(1, 1, values, count), IllegalArgument) << count;
    }
    // References count from 1 by default, so 0 is refused.
    EXPECT_EQ(master.writeHoldingInt32(1, 0, values, 1), IllegalArgument);
    // Lowers the highest accepted slave number, which makes 248 an illegal argument.
    master.maxSlave = 247;
    master.calls.clear();
    EXPECT_EQ(master.writeHoldingInt32(248, 1, values, 1), IllegalArgument);
    EXPECT_TRUE(master.calls.empty());
}

// The high part goes into a register that reads back signed: values whose high
// part does not fit one are refused before anything is sent.
TEST(DataFunctionsTest, Mod10kWriteRange)
{
    ScriptedMaster master;
    master.script("00 00 00 04");
    // The outermost values that fit: 327679999 is 32767 and 9999 (7FFF 270F), -327689999 is -32768
    // and -9999 (8000 D8F1).
    const int32_t extremes[2] = {327679999, -327689999};
    ASSERT_EQ(master.writeHoldingMod10k(1, 1, extremes, 2), Success);
    EXPECT_EQ(master.lastCall().request, "00 00 00 04 08 7F FF 27 0F 80 00 D8 F1");
    // The data just written is played back as a read reply, proving that splitting and joining are
    // inverse at both ends.
    master.script("08 7F FF 27 0F 80 00 D8 F1");
    int32_t back[2] = {};
    ASSERT_EQ(master.readHoldingMod10k(1, 1, back, 2), Success);
    EXPECT_EQ(back[0], extremes[0]);
    EXPECT_EQ(back[1], extremes[1]);

    master.calls.clear();
    for (const int32_t value : {327680000, -327690000, INT32_MAX, INT32_MIN}) {
        // The bad value comes second, so every value must be checked before sending. 327680000
        // would need a high part of 32768 and -327690000 one of -32769.
        const int32_t values[2] = {1, value};
        EXPECT_EQ(master.writeHoldingMod10k(1, 1, values, 2), IllegalArgument) << value;
    }
    EXPECT_TRUE(master.calls.empty());
}

// Word swapping and splitting must happen in a copy. The arrays are not const here, so a change
// made in place would be seen.
TEST(DataFunctionsTest, WritesLeaveTheCallersValuesAlone)
{
    int32_t ints[2] = {0x12345678, -2};
    float floats[1] = {1.5f};
    int32_t mod10k[2] = {-12345, 123456};
    ScriptedMaster master;
    master.setEnronMode(1);
    master.script("00 00 00 02");
    master.writeHoldingInt32(1, 1, ints, 2);
    master.writeHoldingMod10k(1, 1, mod10k, 2);
    // The float write carries one value, so the echoed Enron quantity changes from 2 to 1.
    master.script("00 00 00 01");
    master.writeHoldingFloat32(1, 1, floats, 1);
    EXPECT_EQ(ints[0], 0x12345678);
    EXPECT_EQ(ints[1], -2);
    EXPECT_EQ(floats[0], 1.5f);
    EXPECT_EQ(mod10k[0], -12345);
    EXPECT_EQ(mod10k[1], 123456);
}

} // namespace
