// SPDX-License-Identifier: MIT
#include <kelvane/serial/AsciiSerialFraming.h>

#include <kelvane/codec/AsciiFrameCodec.h>
#include <kelvane/util/HexCoding.h>

AsciiSerialFraming::AsciiSerialFraming(uint8_t* buffer, int capacity)
    : buffer_(buffer)
    , capacity_(capacity)
{
}

bool AsciiSerialFraming::acceptsSlave(int slave) const
{
    return slave >= 0 && slave <= 247;
}

int AsciiSerialFraming::encodeRequest(int slave, int functionCode, const uint8_t* data, int dataLen)
{
    return AsciiFrameCodec::encode(buffer_, slave, functionCode, data, dataLen);
}

int AsciiSerialFraming::requestSize(int dataLen) const
{
    return 2 * dataLen + 9;
}

int AsciiSerialFraming::normalReplySize(int replyLen) const
{
    return replyLen <= 1 ? AsciiFrameCodec::MinReplyChars : requestSize(replyLen);
}

int AsciiSerialFraming::leadingJunk(int length, int) const
{
    // Only the last ':' can start the reply: a frame holds no other.
    for (int i = length - 1; i >= 0; --i) {
        if (buffer_[i] == ':')
            return i;
    }
    // Without a ':' in sight, a head that ends in a character no frame holds
    // is all noise; one that ends in digits may be a reply that lost its ':',
    // left to fail its check.
    const bool noise = length > 0 && hexDigitValue(static_cast<char>(buffer_[length - 1])) < 0;
    return noise ? length : 0;
}

int AsciiSerialFraming::maxJunk() const
{
    return capacity_;
}

int AsciiSerialFraming::minReplySize() const
{
    return AsciiFrameCodec::MinReplyChars;
}

int AsciiSerialFraming::replySize(int replyLen) const
{
    return AsciiFrameCodec::replyChars(buffer_, replyLen);
}

MbusResult AsciiSerialFraming::checkReply(int frameLen, int slave, int functionCode)
{
    const MbusResult result = AsciiFrameCodec::decodeReply(buffer_, frameLen, slave, functionCode);
    // Read to a lying byte count, a reply does not end with CR LF, even when
    // the pair taken as its LRC happens to match.
    if (result == ChecksumError || AsciiFrameCodec::endsWithCrLf(buffer_, frameLen))
        return result;
    return InvalidFrame;
}

const uint8_t* AsciiSerialFraming::replyData() const
{
    return buffer_ + AsciiFrameCodec::DataOffset;
}

bool AsciiSerialFraming::peekReplyData(int from, int to, uint8_t* out) const
{
    // ':', then the address and function-code pairs, then a pair per data byte.
    constexpr int FirstDataChar = 5;
    for (int i = from; i < to; ++i) {
        const uint8_t* pair = buffer_ + FirstDataChar + 2 * i;
        const int value = hexPairValue(static_cast<char>(pair[0]), static_cast<char>(pair[1]));
        if (value < 0)
            return false;
        out[i] = static_cast<uint8_t>(value);
    }
    return true;
}
