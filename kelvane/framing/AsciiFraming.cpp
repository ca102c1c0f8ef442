// SPDX-License-Identifier: MIT
#include <kelvane/framing/AsciiFraming.h>

#include <kelvane/codec/AsciiFrameCodec.h>
#include <kelvane/util/HexCoding.h>

namespace {

// ':', then address and function code as two digits each.
constexpr int DataChars = 5;
// ':', address, function code, LRC, CR LF around the data digits.
constexpr int FrameChars = 9;
constexpr int LastSlave = 247;

// A high function-code digit above '7' marks an exception reply.
bool isException(const uint8_t* text)
{
    return text[3] > '7';
}

// Decodes the whole digit pairs of the data part among the first available
// characters into data, up to the first character that is not a digit or
// maxData bytes.
int decodeData(const uint8_t* text, int available, uint8_t* data, int maxData)
{
    int count = 0;
    for (int at = DataChars; at + 1 < available && count < maxData; at += 2) {
        const int value = hexPairValue(static_cast<char>(text[at]), static_cast<char>(text[at + 1]));
        if (value < 0)
            break;
        data[count++] = static_cast<uint8_t>(value);
    }
    return count;
}

} // namespace

AsciiFraming::AsciiFraming(int capacity)
    : Framing(Layout{capacity, AsciiFrameCodec::DataOffset, AsciiFrameCodec::MinReplyChars, false})
{
}

bool AsciiFraming::acceptsSlave(int slave) const
{
    return slave >= 0 && slave <= LastSlave;
}

int AsciiFraming::requestSize(int dataLen) const
{
    return 2 * dataLen + FrameChars;
}

int AsciiFraming::normalReplySize(int replyLen) const
{
    return replyLen <= 1 ? AsciiFrameCodec::MinReplyChars : requestSize(replyLen);
}

int AsciiFraming::encodeRequest(int slave, int functionCode, const uint8_t* data, int dataLen)
{
    noteRequest(functionCode);
    return AsciiFrameCodec::encode(frame(), slave, functionCode, data, dataLen);
}

MbusResult AsciiFraming::replySize(int replyLen, int available, int* total)
{
    const uint8_t* text = bytes();
    if (!replyTellsItsLength() || isException(text)) {
        *total = AsciiFrameCodec::replyChars(text, replyLen);
        return Success;
    }
    // Only these replies pay for decoding their first digits twice (here and in the check).
    uint8_t data[MaxPduData];
    const int decoded = decodeData(text, available, data, MaxPduData);
    const int room = (capacity() - FrameChars) / 2;
    *total = FrameChars + 2 * selfSizedDataLength(requestFunctionCode(), data, decoded, room);
    return Success;
}

MbusResult AsciiFraming::checkReply(int frameLen, int slave, int functionCode, int replyLen, int* dataLen)
{
    const MbusResult checked = AsciiFrameCodec::decodeReply(frame(), frameLen, slave, functionCode);
    // A reply cut short by a lying count can still carry a matching LRC; its
    // missing CR LF gives it away.
    if (checked != ChecksumError && !AsciiFrameCodec::endsWithCrLf(bytes(), frameLen))
        return InvalidFrame;
    if (checked != Success)
        return checked;
    *dataLen = deliveredLength((frameLen - FrameChars) / 2, replyLen);
    return Success;
}

int AsciiFraming::leadingJunk(int length, int /*slave*/) const
{
    // Only the last ':' can start the reply: a frame holds no other.
    const uint8_t* head = bytes();
    for (int i = length - 1; i >= 0; --i) {
        if (head[i] == ':')
            return i;
    }
    // Without a ':' in sight, a head that ends in a character no frame holds
    // is all noise; one that ends in digits may be a reply that lost its ':',
    // left to fail its check.
    const bool noise = length > 0 && hexDigitValue(static_cast<char>(head[length - 1])) < 0;
    return noise ? length : 0;
}

int AsciiFraming::maxJunk() const
{
    return capacity();
}
