// SPDX-License-Identifier: MIT
#include <kelvane/codec/RtuFrameCodec.h>

#include <cstring>

#include <kelvane/util/Checksum.h>

// Builds RTU requests and judges replies whose address field varies in width, so the place of
// every later byte is counted from addressSize. A caller can size a reply with replySize() from
// its first bytes, then pass the whole frame to checkReply(), which uses hasValidCrc() before it
// trusts any content. No state is kept between calls.
int RtuFrameCodec::encode(
    uint8_t* frame, uint32_t addressField, int addressSize, int functionCode, const uint8_t* data, int dataLen)
{
    if (!isValidAddressSize(addressSize) || dataLen < 0)
        return 0;
    int pos = 0;
    // High byte first: 0x0102 with size 2 is sent as 01 02. Field bits beyond addressSize bytes
    // are dropped.
    for (int i = addressSize - 1; i >= 0; --i)
        frame[pos++] = static_cast<uint8_t>(addressField >> (8 * i));
    frame[pos++] = static_cast<uint8_t>(functionCode);
    if (dataLen > 0) {
        std::memmove(frame + pos, data, static_cast<size_t>(dataLen));
        pos += dataLen;
    }
    const uint16_t crc = computeCrc16(frame, static_cast<size_t>(pos));
    // Unlike the address, the CRC goes out low byte first.
    frame[pos++] = static_cast<uint8_t>(crc & 0xFF);
    frame[pos++] = static_cast<uint8_t>(crc >> 8);
    return pos;
}

int RtuFrameCodec::replySize(const uint8_t* frame, int addressSize, int replyLen)
{
    // Answered without touching the frame, since the function code cannot be located.
    if (!isValidAddressSize(addressSize))
        return minReplySize(1);
    const bool exception = (frame[addressSize] & 0x80) != 0;
    if (exception || replyLen <= 1)
        return minReplySize(addressSize);
    // One address byte and replyLen 5 give 1 + 1 + 5 + 2 = 9.
    return addressSize + 1 + replyLen + CrcSize;
}

bool RtuFrameCodec::hasValidCrc(const uint8_t* frame, int frameLen)
{
    // The address size is unknown here, so the smallest reply is the bound; it keeps crcPos from
    // going negative.
    if (frameLen < minReplySize(1))
        return false;
    const int crcPos = frameLen - CrcSize;
    const uint16_t expected = computeCrc16(frame, static_cast<size_t>(crcPos));
    const uint16_t received = static_cast<uint16_t>(frame[crcPos] | (frame[crcPos + 1] << 8));
    return expected == received;
}

MbusResult RtuFrameCodec::checkReply(
    const uint8_t* frame, int frameLen, uint32_t addressField, int addressSize, int functionCode)
{
    if (!isValidAddressSize(addressSize))
        return IllegalArgument;
    if (frameLen < minReplySize(addressSize))
        return InvalidFrame;
    // The CRC is taken from the last two bytes of frameLen, so the length must be exact. Testing
    // it first reports a damaged address or function code as ChecksumError, not as a mismatch.
    if (!hasValidCrc(frame, frameLen))
        return ChecksumError;

    const uint8_t replyFunction = frame[addressSize];
    if ((replyFunction & 0x7F) != (functionCode & 0xFF))
        return InvalidFrame;
    // Every address byte must equal the one sent; 0 gets no special treatment.
    for (int i = 0; i < addressSize; ++i) {
        const uint8_t sent = static_cast<uint8_t>(addressField >> (8 * (addressSize - 1 - i)));
        if (frame[i] != sent)
            return InvalidFrame;
    }
    if ((replyFunction & 0x80) != 0)
        return ExceptionResponse + frame[addressSize + 1];
    return Success;
}
