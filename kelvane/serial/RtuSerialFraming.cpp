// SPDX-License-Identifier: MIT
#include <kelvane/serial/RtuSerialFraming.h>

#include <cstring>

#include <kelvane/codec/RtuFrameCodec.h>

RtuSerialFraming::RtuSerialFraming(uint8_t* buffer, int capacity, int addressSize, const uint64_t& silenceMs)
    : buffer_(buffer)
    , capacity_(capacity)
    , addressSize_(addressSize)
    , silenceMs_(silenceMs)
{
}

bool RtuSerialFraming::acceptsSlave(int slave) const
{
    if (addressSize_ == 1)
        return slave >= 0 && slave < FirstExtendedSlave;
    return slave >= FirstExtendedSlave && slave <= LastExtendedSlave;
}

uint32_t RtuSerialFraming::addressField(int slave) const
{
    if (addressSize_ == 1)
        return static_cast<uint32_t>(slave);
    return 0xF800u + static_cast<uint32_t>(slave - FirstExtendedSlave);
}

int RtuSerialFraming::encodeRequest(int slave, int functionCode, const uint8_t* data, int dataLen)
{
    functionCode_ = functionCode;
    return RtuFrameCodec::encode(buffer_, addressField(slave), addressSize_, functionCode, data, dataLen);
}

int RtuSerialFraming::requestSize(int dataLen) const
{
    return addressSize_ + 1 + dataLen + RtuFrameCodec::CrcSize;
}

int RtuSerialFraming::normalReplySize(int replyLen) const
{
    return replyLen <= 1 ? minReplySize() : requestSize(replyLen);
}

MbusResult RtuSerialFraming::beforeSend(SerialLine& line)
{
    uint8_t stray = 0;
    const int timeoutMs = static_cast<int>(silenceMs_);
    for (int probe = 0; probe < MaxBusyProbes; ++probe) {
        // Any failure, the time-out of a quiet line above all, clears the way.
        if (line.readExact(&stray, 1, timeoutMs) != SerialOk)
            return Success;
        line.flush();
    }
    return SerialLineBusy;
}

int RtuSerialFraming::leadingJunk(int length, int slave) const
{
    // A reply starts with the slave's address and the function code (or its
    // exception form). Only bytes ahead of that pattern are taken as glitches,
    // so a reply from another slave is never cut into.
    const uint32_t address = addressField(slave);
    for (int i = 0; i <= MaxGlitchBytes && i + addressSize_ < length; ++i) {
        const uint8_t* start = buffer_ + i;
        const uint32_t field = addressSize_ == 1 ? start[0] : (static_cast<uint32_t>(start[0]) << 8) | start[1];
        const bool addressed = field == address;
        const int code = start[addressSize_] & 0x7F;
        if (addressed && code == functionCode_)
            return i;
    }
    return 0;
}

int RtuSerialFraming::maxJunk() const
{
    return MaxGlitchBytes;
}

int RtuSerialFraming::minReplySize() const
{
    return RtuFrameCodec::minReplySize(addressSize_);
}

int RtuSerialFraming::replySize(int replyLen) const
{
    return RtuFrameCodec::replySize(buffer_, addressSize_, replyLen);
}

MbusResult RtuSerialFraming::checkReply(int frameLen, int slave, int functionCode)
{
    return RtuFrameCodec::checkReply(buffer_, frameLen, addressField(slave), addressSize_, functionCode);
}

const uint8_t* RtuSerialFraming::replyData() const
{
    return buffer_ + RtuFrameCodec::dataOffset(addressSize_);
}

bool RtuSerialFraming::peekReplyData(int from, int to, uint8_t* out) const
{
    if (to > from)
        std::memcpy(out + from, replyData() + from, static_cast<size_t>(to - from));
    return true;
}
