// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/HexBytes.h"
#include <kelvane/codec/AsciiFrameCodec.h>
#include <kelvane/codec/RtuFrameCodec.h>

namespace {

// Checks the RTU and ASCII frame codecs on fixed byte and character sequences, without any
// transport. Requests are encoded into a caller's buffer and compared as hex or text; for replies
// the tests cover both steps of receiving, the length worked out from the first bytes and the
// check of the complete frame. The RTU check takes constant data, whereas ASCII decoding turns the
// characters into bytes in the same buffer, so those cases need writable copies. A refused
// encoding returns 0, a refused reply an MbusResult that names the reason.
std::string asText(const uint8_t* frame, int length)
{
    return std::string(reinterpret_cast<const char*>(frame), static_cast<size_t>(length));
}

} // namespace

TEST(RtuFrameCodecTest, EncodesRequestsWithOneAndTwoAddressBytes)
{
    uint8_t frame[16];
    const auto data = hexBytes("00 00 00 0A");
    int n = RtuFrameCodec::encode(frame, 1, 1, 3, data.data(), 4);
    // Address, function, four data bytes and the two CRC bytes, low byte first: the CRC value is
    // 0xCDC5.
    EXPECT_EQ(toHex(frame, static_cast<size_t>(n)), "01 03 00 00 00 0A C5 CD");

    n = RtuFrameCodec::encode(frame, 0xFAF0, 2, 3, data.data(), 4);
    // Two address bytes make the frame 2 + 1 + 4 + 2 = 9 long; the wide address goes out high byte
    // first.
    ASSERT_EQ(n, 9);
    EXPECT_EQ(toHex(frame, 5), "FA F0 03 00 00");
}

TEST(RtuFrameCodecTest, ReplySizeFollowsTheExpectedLength)
{
    const auto normal = hexBytes("01 03 14 00 00");
    const auto exception = hexBytes("01 83 02 C0 F1");
    // The size comes from the length argument, not from the count byte 0x14 in the frame: 1
    // address + 1 function + 21 + 2 CRC = 25.
    EXPECT_EQ(RtuFrameCodec::replySize(normal.data(), 1, 21), 25);
    EXPECT_EQ(RtuFrameCodec::replySize(normal.data(), 1, 1), 5);
    // A length of 0 would give 4, yet the result stays at 5, the size of an exception reply.
    EXPECT_EQ(RtuFrameCodec::replySize(normal.data(), 1, 0), 5);
    // The high bit in 0x83 marks an exception, which has a fixed size, so the 21 is ignored.
    EXPECT_EQ(RtuFrameCodec::replySize(exception.data(), 1, 21), 5);
}

TEST(RtuFrameCodecTest, ChecksReplyFieldsInOrder)
{
    // The last two rows carry a correct CRC, so the address or the function alone causes the
    // refusal.
    const struct {
        const char* reply;
        int slave;
        int function;
        MbusResult expected;
    } cases[] = {
        {"01 03 02 00 2A 39 9B", 1, 3, Success}, {"01 83 02 C0 F1", 1, 3, IllegalDataAddressResponse},
        {"01 03 02 00 2B 39 9B", 1, 3, ChecksumError}, // damaged data
        {"01 83 02 C0 F1", 2, 3, InvalidFrame},        // another slave's reply
        {"01 83 02 C0 F1", 1, 4, InvalidFrame},        // another function's reply
    };
    for (const auto& c : cases) {
        auto frame = hexBytes(c.reply);
        EXPECT_EQ(RtuFrameCodec::checkReply(
                      frame.data(), static_cast<int>(frame.size()), static_cast<uint32_t>(c.slave), 1, c.function),
            c.expected)
            << c.reply;
    }
}

TEST(AsciiFrameCodecTest, EncodesUpperCaseFramesWithLrc)
{
    uint8_t frame[64];
    const auto data = hexBytes("00 6B 00 03");
    int n = AsciiFrameCodec::encode(frame, 17, 3, data.data(), 4);
    // The bytes 11 03 00 6B 00 03 add up to 0x82, and the LRC is the two's complement of that sum,
    // 0x7E.
    EXPECT_EQ(asText(frame, n), ":1103006B00037E\r\n");

    const auto data2 = hexBytes("00 00 00 0A");
    n = AsciiFrameCodec::encode(frame, 1, 3, data2.data(), 4);
    EXPECT_EQ(asText(frame, n), ":01030000000AF2\r\n");
}

TEST(AsciiFrameCodecTest, DecodesAndChecksReplies)
{
    // Bad digits take precedence over a bad sum: 7b is refused as a frame, while the equally wrong
    // 7B in upper case is a checksum error.
    const struct {
        const char* reply;
        int replyLen;
        MbusResult expected;
    } cases[] = {
        {":0183027A\r\n", 3, IllegalDataAddressResponse}, {":0103020005F5\r\n", 3, Success},
        {":0103020005F5xx", 3, Success},                                         // the closing pair is not examined
        {":0183027b\r\n", 3, InvalidFrame},                                      // lower case
        {":0183027B\r\n", 3, ChecksumError}, {"X0183027A\r\n", 3, InvalidFrame}, // no colon
    };
    for (const auto& c : cases) {
        uint8_t frame[64];
        const size_t length = std::strlen(c.reply);
        std::memcpy(frame, c.reply, length);
        const MbusResult r = AsciiFrameCodec::decodeReply(frame, static_cast<int>(length), 1, 3);
        EXPECT_EQ(r, c.expected) << c.reply;
    }
}

TEST(AsciiFrameCodecTest, FrameCutByALyingByteCountDoesNotEndWithCrLf)
{
    // Cut where the count says, each ends on a pair that passes as the LRC.
    const struct {
        const char* reply;
        // In the first row a count of 2 puts the end at 1 + 2 * (3 + 2 + 1) + 2 = 15 characters.
        // The LRC is then read from C3, which fits 01 11 02 2A FF, and 42 stands where CR LF
        // belongs.
        int chars;
        int function;
    } cases[] = {
        {":0111022AFFC342BE\r\n", 15, 17}, // a count of 2 ahead of 5 data bytes
        {":010B00000108EB00\r\n", 17, 11}, // one byte too many for FC11
    };
    for (const auto& c : cases) {
        uint8_t frame[64];
        std::memcpy(frame, c.reply, std::strlen(c.reply));
        EXPECT_FALSE(AsciiFrameCodec::endsWithCrLf(frame, c.chars)) << c.reply;
        EXPECT_EQ(AsciiFrameCodec::decodeReply(frame, c.chars, 1, c.function), Success) << "without the check";
    }
    // Decoding leaves the line end in place, for the check after it.
    uint8_t closed[] = ":0183027A\r\n";
    // Ten characters end on the CR alone, so the pair is not complete.
    EXPECT_FALSE(AsciiFrameCodec::endsWithCrLf(closed, 10));
    EXPECT_EQ(AsciiFrameCodec::decodeReply(closed, 11, 1, 3), IllegalDataAddressResponse);
    EXPECT_TRUE(AsciiFrameCodec::endsWithCrLf(closed, 11));
}

TEST(AsciiFrameCodecTest, AddressAndFunctionMismatchWithValidSums)
{
    // 02 83 02 -> LRC 79; 01 84 02 -> LRC 79.
    uint8_t a[] = ":02830279\r\n";
    EXPECT_EQ(AsciiFrameCodec::decodeReply(a, 11, 1, 3), InvalidFrame);
    uint8_t b[] = ":01840279\r\n";
    // 0x84 is the exception form of function 4, so it does not answer a request for 3.
    EXPECT_EQ(AsciiFrameCodec::decodeReply(b, 11, 1, 3), InvalidFrame);
    uint8_t c[] = ":0103020005F5\r\n";
    ASSERT_EQ(AsciiFrameCodec::decodeReply(c, 15, 1, 3), Success);
    // The decoded bytes now sit at DataOffset in the buffer that held the characters: byte count
    // 02, then 00 05.
    EXPECT_EQ(toHex(c + AsciiFrameCodec::DataOffset, 3), "02 00 05");
}

TEST(AsciiFrameCodecTest, ReplyLengthFromTheHighFunctionDigit)
{
    const uint8_t normal[] = ":0103";
    const uint8_t exception[] = ":0183";
    const uint8_t lowerCase[] = ":01a3";
    // Two characters per byte plus nine for colon, address, function, LRC and line end: 2 * 7 + 9
    // = 23.
    EXPECT_EQ(AsciiFrameCodec::replyChars(normal, 7), 23);
    EXPECT_EQ(AsciiFrameCodec::replyChars(normal, 1), 11);
    EXPECT_EQ(AsciiFrameCodec::replyChars(exception, 7), 11);
    EXPECT_EQ(AsciiFrameCodec::replyChars(lowerCase, 7), 11);
}

// Every frame below sits in a buffer of exactly its size, so AddressSanitizer
// reports any read before or past it.
TEST(RtuFrameCodecTest, TellsAValidCrc)
{
    const auto exception = hexBytes("01 83 02 C0 F1");
    EXPECT_TRUE(RtuFrameCodec::hasValidCrc(exception.data(), 5));
    EXPECT_FALSE(RtuFrameCodec::hasValidCrc(exception.data(), 4)) << "shorter than any frame";
    const auto damaged = hexBytes("01 83 02 C0 F0");
    EXPECT_FALSE(RtuFrameCodec::hasValidCrc(damaged.data(), 5));
}

TEST(RtuFrameCodecTest, RefusesFramesShorterThanTheShortestReply)
{
    const struct {
        const char* reply;
        // With two address bytes the shortest reply is 6 long, so the five bytes of FA F0 83 02 00
        // are one short.
        int addressSize;
        MbusResult expected;
    } cases[] = {{"", 1, InvalidFrame}, {"01", 1, InvalidFrame}, {"01 83", 1, InvalidFrame},
        {"01 83 02 C0", 1, InvalidFrame}, {"01 83 02 C0 F1", 1, IllegalDataAddressResponse},
        {"FA F0 83 02 00", 2, InvalidFrame}, {"01 83 02 C0 F1", 0, IllegalArgument},
        {"01 83 02 C0 F1", 3, IllegalArgument}};
    for (const auto& c : cases) {
        const auto frame = hexBytes(c.reply);
        EXPECT_EQ(
            RtuFrameCodec::checkReply(frame.data(), static_cast<int>(frame.size()), 1, c.addressSize, 3), c.expected)
            << c.reply << " with " << c.addressSize << " address bytes";
    }
    // The length is tested before the pointer is used, so null with a negative length is refused.
    EXPECT_EQ(RtuFrameCodec::checkReply(nullptr, -2, 1, 1, 3), InvalidFrame);
}

TEST(RtuFrameCodecTest, RefusesRequestsOutsideItsRanges)
{
    uint8_t frame[260];
    // The fill differs from the first byte an encoding would write, so a write before the refusal
    // would show.
    std::memset(frame, 0xA5, sizeof frame);
    const uint8_t data[255] = {};
    EXPECT_EQ(RtuFrameCodec::encode(frame, 1, 0, 3, data, 4), 0);
    EXPECT_EQ(RtuFrameCodec::encode(frame, 1, 3, 3, data, 4), 0);
    EXPECT_EQ(RtuFrameCodec::encode(frame, 1, 1, 3, data, -1), 0);
    EXPECT_EQ(frame[0], 0xA5) << "a refused request writes nothing";
    // The serial masters' buffers bound the data, up to 255 bytes and beyond.
    EXPECT_EQ(RtuFrameCodec::encode(frame, 0xFAF0, 2, 3, data, 255), 260);
}

TEST(AsciiFrameCodecTest, RefusesFramesShorterThanTheShortestReply)
{
    // The LRC pair of a frame of 3 or 4 characters would lie before the frame.
    for (const char* reply : {"", ":", ":01", ":018", ":0183", ":01830", ":01830279", ":0183027A\r"}) {
        const size_t length = std::strlen(reply);
        std::vector<uint8_t> frame(reply, reply + length);
        EXPECT_EQ(AsciiFrameCodec::decodeReply(frame.data(), static_cast<int>(length), 1, 3), InvalidFrame)
            << '"' << reply << '"';
    }
}

TEST(AsciiFrameCodecTest, RefusesNegativeDataLengths)
{
    uint8_t frame[2 * 255 + 9];
    std::memset(frame, 0xA5, sizeof frame);
    const uint8_t data[255] = {};
    EXPECT_EQ(AsciiFrameCodec::encode(frame, 1, 3, data, -1), 0);
    EXPECT_EQ(frame[0], 0xA5) << "a refused request writes nothing";
    EXPECT_EQ(AsciiFrameCodec::encode(frame, 1, 3, data, 255), 519);
}
