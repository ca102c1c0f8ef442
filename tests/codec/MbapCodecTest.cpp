// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/HexBytes.h"
#include <kelvane/codec/MbapCodec.h>

// Runs the MBAP codec on fixed frames: seven header bytes with transaction, protocol, length and
// unit, followed by the function code and data. Encoding fills in the header in front of data that
// may lie elsewhere or already in the frame, and the field readers and checkReply take such a
// frame apart again. checkReply comes in two forms; the one with a length refuses short input
// before reading it, the other has no length to test.
TEST(MbapCodecTest, EncodesRequestsHighByteFirst)
{
    uint8_t frame[MbapCodec::DataOffset + MbapCodec::MaxDataSize];
    const auto data = hexBytes("00 6B 00 03");
    int n = MbapCodec::encode(frame, 0x0102, 17, 3, data.data(), 4);
    EXPECT_EQ(toHex(frame, static_cast<size_t>(n)), "01 02 00 00 00 06 11 03 00 6B 00 03");

    // The data may already sit where it belongs, as the transports keep it.
    std::memcpy(frame + MbapCodec::DataOffset, data.data(), data.size());
    n = MbapCodec::encode(frame, 0xFFFF, 255, 16, frame + MbapCodec::DataOffset, 4);
    EXPECT_EQ(toHex(frame, static_cast<size_t>(n)), "FF FF 00 00 00 06 FF 10 00 6B 00 03");

    // No data means no pointer is needed; the length field still counts unit and function, hence
    // 2.
    n = MbapCodec::encode(frame, 7, 1, 7, nullptr, 0);
    EXPECT_EQ(toHex(frame, static_cast<size_t>(n)), "00 07 00 00 00 02 01 07");
}

TEST(MbapCodecTest, RefusesDataLengthsTheLengthFieldCannotCount)
{
    std::vector<uint8_t> frame(MbapCodec::DataOffset + MbapCodec::MaxDataSize + 1, 0xA5);
    const std::vector<uint8_t> data(MbapCodec::MaxDataSize + 1);
    EXPECT_EQ(MbapCodec::encode(frame.data(), 1, 1, 3, data.data(), -1), 0);
    EXPECT_EQ(MbapCodec::encode(frame.data(), 1, 1, 3, data.data(), MbapCodec::MaxDataSize + 1), 0);
    EXPECT_EQ(frame[0], 0xA5) << "a refused request writes nothing";
    const int n = MbapCodec::encode(frame.data(), 1, 1, 3, data.data(), MbapCodec::MaxDataSize);
    EXPECT_EQ(n, MbapCodec::DataOffset + MbapCodec::MaxDataSize);
    // The length field has 16 bits and also counts unit and function, so the data limit is 65535 -
    // 2 = 65533 and the largest frame shows FF FF.
    EXPECT_EQ(toHex(frame.data(), 8), "00 01 00 00 FF FF 01 03");
}

TEST(MbapCodecTest, ReadsHeaderFields)
{
    const auto frame = hexBytes("12 34 00 01 00 05 07 83 02");
    EXPECT_EQ(MbapCodec::transactionId(frame.data()), 0x1234);
    // The protocol is read out as it stands; Modbus uses 0, yet the reader returns the 1 unjudged.
    EXPECT_EQ(MbapCodec::protocolId(frame.data()), 1);
    EXPECT_EQ(MbapCodec::lengthField(frame.data()), 5);
    EXPECT_EQ(MbapCodec::unitId(frame.data()), 7);
    EXPECT_EQ(MbapCodec::functionCode(frame.data()), 0x83);
    EXPECT_TRUE(MbapCodec::isException(frame.data()));
}

TEST(MbapCodecTest, ChecksReplyFieldsInOrder)
{
    // Identifiers and length are the transport's to check; the codec looks at
    // function code, then unit, then the exception bit.
    const struct {
        const char* reply;
        int slave;
        int function;
        MbusResult expected;
    } cases[] = {
        {"00 01 00 00 00 07 01 03 04 00 2A 00 2B", 1, 3, Success},
        {"00 01 00 00 00 03 01 83 02", 1, 3, IllegalDataAddressResponse},
        {"00 01 00 00 00 03 00 83 04", 1, 3, SlaveDeviceFailureResponse}, // unit 0 answers for any slave
        {"00 01 00 00 00 05 00 03 02 00 01", 9, 3, Success},
        {"00 01 00 00 00 03 02 83 02", 1, 3, InvalidFrame}, // another slave's reply
        {"00 01 00 00 00 03 01 84 02", 1, 3, InvalidFrame}, // another function's exception
        {"00 01 00 00 00 05 01 04 02 00 01", 1, 3, InvalidFrame},
        {"00 01 00 00 00 03 01 83 02", 257, 3, IllegalDataAddressResponse}, // low byte of the slave
    };
    for (const auto& c : cases) {
        const auto frame = hexBytes(c.reply);
        // Both forms must agree on a complete reply, so each row goes through the two of them.
        EXPECT_EQ(MbapCodec::checkReply(frame.data(), c.slave, c.function), c.expected) << c.reply;
        EXPECT_EQ(MbapCodec::checkReply(frame.data(), static_cast<int>(frame.size()), c.slave, c.function), c.expected)
            << c.reply;
    }
}

TEST(MbapCodecTest, ReplyShorterThanTheShortestIsRefusedUnread)
{
    // Exactly sized buffers: AddressSanitizer reports any read past them.
    for (const char* reply : {"", "00 01 00 00 00 03 01", "00 01 00 00 00 03 01 83"}) {
        // The shortest reply is an exception of 9 bytes; the longest one here has 8, with a
        // function code but no exception code.
        const auto frame = hexBytes(reply);
        EXPECT_EQ(MbapCodec::checkReply(frame.data(), static_cast<int>(frame.size()), 1, 3), InvalidFrame) << reply;
    }
    EXPECT_EQ(MbapCodec::checkReply(nullptr, -1, 1, 3), InvalidFrame);
}
