// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "support/HexBytes.h"
#include <kelvane/util/Checksum.h>
#include <kelvane/util/HexCoding.h>

// Checks the CRC-16, LRC and hex helpers against fixed answers. The CRC tests also run the
// whole-buffer function and the single-step function over the same bytes, so a disagreement
// between the two forms shows up too.
TEST(ChecksumTest, Crc16KnownAnswers)
{
    const struct {
        const char* frame;
        uint16_t crc;
    } cases[] = {
        {"01 03 00 00 00 0A", 0xCDC5},
        {"01 83 02", 0xF1C0},
        {"11 03 00 6B 00 03", 0x8776},
        {"", 0xFFFF},
    };
    for (const auto& c : cases) {
        const auto bytes = hexBytes(c.frame);
        EXPECT_EQ(computeCrc16(bytes.data(), bytes.size()), c.crc) << c.frame;
        // The step function leaves the start value to its caller. With no bytes it stays 0xFFFF,
        // the answer expected for the empty frame.
        uint16_t stepped = 0xFFFF;
        for (uint8_t b : bytes)
            stepped = crc16Step(b, stepped);
        EXPECT_EQ(stepped, c.crc) << c.frame;
    }
}

TEST(ChecksumTest, TableFormMatchesBitwiseFormForEveryByteValue)
{
    for (unsigned first = 0; first < 256; ++first) {
        // Pairing each value with its complement, such as 0x00 with 0xFF, puts all 256 values in
        // both positions.
        const uint8_t bytes[2] = {static_cast<uint8_t>(first), static_cast<uint8_t>(255 - first)};
        const uint16_t stepped = crc16Step(bytes[1], crc16Step(bytes[0], 0xFFFF));
        ASSERT_EQ(computeCrc16(bytes, 2), stepped) << first;
    }
}

TEST(ChecksumTest, LrcBringsTheSumToZero)
{
    const auto bytes = hexBytes("01 03");
    // 0x01 + 0x03 = 0x04, and 0x04 + 0xFC = 0x100, whose low byte is zero.
    EXPECT_EQ(computeLrc(bytes.data(), bytes.size()), 0xFC);
    EXPECT_EQ(computeLrc(nullptr, 0), 0);
    const auto request = hexBytes("11 03 00 6B 00 03");
    EXPECT_EQ(computeLrc(request.data(), request.size()), 0x7E);
}

TEST(HexCodingTest, DigitsAreUpperCaseOnly)
{
    EXPECT_EQ(hexDigitHigh(0x3A), '3');
    EXPECT_EQ(hexDigitLow(0x3A), 'A');
    EXPECT_EQ(hexDigitValue('F'), 15);
    EXPECT_EQ(hexDigitValue('f'), -1);
    EXPECT_EQ(hexDigitValue('G'), -1);
    EXPECT_EQ(hexPairValue('A', '0'), 160);
    EXPECT_EQ(hexPairValue('a', '0'), -1);
    // ':' follows '9' in ASCII, so it catches a digit range one too wide.
    EXPECT_EQ(hexPairValue('0', ':'), -1);
}

TEST(HexCodingTest, EncodeValueByWidth)
{
    char text[12];
    hexEncodeValue(text, 0x1234, 2);
    EXPECT_STREQ(text, "1234");
    hexEncodeValue(text, 0xDEADBEEF, 4);
    EXPECT_STREQ(text, "DEADBEEF");
    // Only the low byte fits the width. Without a new terminator the buffer would still read
    // "ABADBEEF".
    hexEncodeValue(text, 0x1AB, 1);
    EXPECT_STREQ(text, "AB");

    std::fill(std::begin(text), std::end(text), 'x');
    hexEncodeValue(text, 0x1234, 3);
    EXPECT_EQ(text[0], 'x');
    hexEncodeValue(nullptr, 0x1234, 2); // must not crash
}
