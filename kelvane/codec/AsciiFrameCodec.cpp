// SPDX-License-Identifier: MIT
#include <kelvane/codec/AsciiFrameCodec.h>

#include <kelvane/util/Checksum.h>
#include <kelvane/util/HexCoding.h>

namespace {

// Writes value as two digits, high one first, and returns the position after them, so that calls
// can be chained through pos.
int putByte(uint8_t* frame, int pos, uint8_t value)
{
    frame[pos] = static_cast<uint8_t>(hexDigitHigh(value));
    frame[pos + 1] = static_cast<uint8_t>(hexDigitLow(value));
    return pos + 2;
}

// Value of the digit pair at pos; decodeReply() takes a negative result as a pair that is not
// hexadecimal.
int pairAt(const uint8_t* frame, int pos)
{
    return hexPairValue(static_cast<char>(frame[pos]), static_cast<char>(frame[pos + 1]));
}

} // namespace

// The output grows by two characters for each data byte read, so data sharing the buffer would be
// overwritten before its turn.
int AsciiFrameCodec::encode(uint8_t* frame, int slave, int functionCode, const uint8_t* data, int dataLen)
{
    if (dataLen < 0)
        return 0;
    const uint8_t address = static_cast<uint8_t>(slave);
    const uint8_t function = static_cast<uint8_t>(functionCode);
    uint8_t sum = static_cast<uint8_t>(address + function);
    int pos = 0;
    frame[pos++] = ':';
    pos = putByte(frame, pos, address);
    pos = putByte(frame, pos, function);
    for (int i = 0; i < dataLen; ++i) {
        sum = static_cast<uint8_t>(sum + data[i]);
        pos = putByte(frame, pos, data[i]);
    }
    // The LRC is the negated sum of the bytes, not of their digits; ':' and CR LF stay out.
    // Address 1 and function 3 sum to 4, giving 0xFC, and 4 + 0xFC is 0 in 8 bits.
    pos = putByte(frame, pos, static_cast<uint8_t>(-sum));
    frame[pos++] = '\r';
    frame[pos++] = '\n';
    return pos;
}

int AsciiFrameCodec::replyChars(const uint8_t* frame, int replyLen)
{
    // frame[3] is the high digit of the function code; '8', '9' and the letters all sort above '7'
    // and mean bit 7 is set.
    if (frame[3] > '7' || replyLen <= 1)
        return MinReplyChars;
    return 2 * replyLen + 9;
}

bool AsciiFrameCodec::endsWithCrLf(const uint8_t* frame, int chars)
{
    return chars >= 2 && frame[chars - 2] == '\r' && frame[chars - 1] == '\n';
}

// Decoding overwrites the characters, even when the result is an error, so the same buffer cannot
// be checked twice.
MbusResult AsciiFrameCodec::decodeReply(uint8_t* frame, int chars, int slave, int functionCode)
{
    // Shorter, the LRC pair would be looked for before the frame.
    if (chars < MinReplyChars || frame[0] != ':')
        return InvalidFrame;
    // Leaves out ':', CR LF and the LRC pair: 11 characters give (11 - 3) / 2 - 1 = 3 bytes, with
    // the LRC at 7 and 8.
    const int byteCount = (chars - 3) / 2 - 1;
    uint8_t sum = 0;
    // Decoded byte i lands at frame[i], behind the pair it came from at 1 + 2i.
    for (int i = 0; i < byteCount; ++i) {
        const int value = pairAt(frame, 1 + 2 * i);
        if (value < 0)
            return InvalidFrame;
        frame[i] = static_cast<uint8_t>(value);
        sum = static_cast<uint8_t>(sum + value);
    }
    const int lrc = pairAt(frame, 1 + 2 * byteCount);
    if (lrc < 0)
        return InvalidFrame;
    if (static_cast<uint8_t>(sum + lrc) != 0)
        return ChecksumError;
    if ((frame[1] & 0x7F) != (functionCode & 0xFF))
        return InvalidFrame;
    if (frame[0] != static_cast<uint8_t>(slave))
        return InvalidFrame;
    // frame[2] is always decoded by now, as MinReplyChars guarantees three bytes.
    if ((frame[1] & 0x80) != 0)
        return ExceptionResponse + frame[2];
    return Success;
}
