// SPDX-License-Identifier: MIT
#include <kelvane/serial/RtuSerialFraming.h>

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
