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

uint32_t RtuSerialFraming::fieldAt(int offset) const
{
    const uint8_t* start = buffer_ + offset;
    return addressSize_ == 1 ? start[0] : (static_cast<uint32_t>(start[0]) << 8) | start[1];
}

bool RtuSerialFraming::isReplyingField(uint32_t field) const
{
    // Slave 0 is the broadcast address, which no slave answers from.
    if (addressSize_ == 1)
        return field >= 1 && field < FirstExtendedSlave;
    return field >= addressField(FirstExtendedSlave) && field <= addressField(LastExtendedSlave);
}

bool RtuSerialFraming::startsFrame(int length, int slave) const
{
    const uint32_t field = fieldAt(0);
    const bool replyHead = (buffer_[addressSize_] & 0x7F) == functionCode_ && isReplyingField(field);
    return replyHead || field == addressField(slave) || RtuFrameCodec::hasValidCrc(buffer_, length);
}

int RtuSerialFraming::leadingJunk(int length, int slave) const
{
    // Bytes that begin a reply to this request from any slave, a frame of
    // this slave or a whole frame are a frame, not glitches: skipping into
    // them could take data that another frame carries for a reply of ours.
    if (length <= addressSize_ || startsFrame(length, slave))
        return 0;
    const uint32_t address = addressField(slave);
    for (int i = 1; i <= MaxGlitchBytes && i + addressSize_ <= length; ++i) {
        const int codeAt = i + addressSize_;
        // Behind the last glitch byte the function code is not read yet; it
        // is checked once the bytes are topped up.
        if (fieldAt(i) == address && (codeAt == length || (buffer_[codeAt] & 0x7F) == functionCode_))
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
