// SPDX-License-Identifier: MIT
#include <kelvane/codec/MbapCodec.h>

#include <cstring>

namespace {

// Stores the low 16 bits of value, high byte first.
void putField(uint8_t* frame, int offset, unsigned value)
{
    frame[offset] = static_cast<uint8_t>(value >> 8);
    frame[offset + 1] = static_cast<uint8_t>(value & 0xFF);
}

} // namespace

int MbapCodec::encode(
    uint8_t* frame, uint16_t transactionId, int slave, int functionCode, const uint8_t* data, int dataLen)
{
    if (dataLen < 0 || dataLen > MaxDataSize)
        return 0;
    // The data moves before the header is written, so a source overlapping the first eight bytes
    // is still read intact. With no data the call is skipped, as data may then be null.
    if (dataLen > 0)
        std::memmove(frame + DataOffset, data, static_cast<size_t>(dataLen));
    putField(frame, 0, transactionId);
    putField(frame, 2, 0);
    // Unit and function code count too; at MaxDataSize the sum is exactly 0xFFFF.
    putField(frame, 4, static_cast<unsigned>(dataLen + 2));
    frame[6] = static_cast<uint8_t>(slave);
    frame[7] = static_cast<uint8_t>(functionCode);
    return dataLen + DataOffset;
}

MbusResult MbapCodec::checkReply(const uint8_t* frame, int slave, int functionCode)
{
    // Only the reply's bit 7 is masked, so an exception still matches its request.
    if ((frame[7] & 0x7F) != (functionCode & 0xFF))
        return InvalidFrame;
    const uint8_t unit = frame[6];
    if (unit != 0 && unit != static_cast<uint8_t>(slave))
        return InvalidFrame;
    if (isException(frame))
        return ExceptionResponse + frame[DataOffset];
    return Success;
}

MbusResult MbapCodec::checkReply(const uint8_t* frame, int frameLen, int slave, int functionCode)
{
    // Guards the reads of frame[6] to frame[8] in the other overload.
    if (frameLen < MinReplySize)
        return InvalidFrame;
    return checkReply(frame, slave, functionCode);
}
