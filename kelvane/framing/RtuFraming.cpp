// SPDX-License-Identifier: MIT
#include <kelvane/framing/RtuFraming.h>

#include <kelvane/codec/RtuFrameCodec.h>

namespace {

constexpr int ExceptionFlag = 0x80;

} // namespace

RtuFraming::RtuFraming(int addressSize, int capacity)
    : Framing(Layout{capacity, RtuFrameCodec::dataOffset(addressSize), RtuFrameCodec::minReplySize(addressSize), false})
    , addressSize_(addressSize)
{
}

bool RtuFraming::acceptsSlave(int slave) const
{
    if (addressSize_ == 1)
        return slave >= 0 && slave < FirstExtendedSlave;
    return slave >= FirstExtendedSlave && slave <= LastExtendedSlave;
}

uint32_t RtuFraming::addressField(int slave) const
{
    if (addressSize_ == 1)
        return static_cast<uint8_t>(slave);
    return 0xF800u + static_cast<uint32_t>(slave - FirstExtendedSlave);
}

int RtuFraming::requestSize(int dataLen) const
{
    return addressSize_ + 1 + dataLen + RtuFrameCodec::CrcSize;
}

int RtuFraming::normalReplySize(int replyLen) const
{
    return replyLen <= 1 ? minReplySize() : requestSize(replyLen);
}

int RtuFraming::encodeRequest(int slave, int functionCode, const uint8_t* data, int dataLen)
{
    noteRequest(functionCode);
    return RtuFrameCodec::encode(frame(), addressField(slave), addressSize_, functionCode, data, dataLen);
}

MbusResult RtuFraming::replySize(int replyLen, int available, int* total)
{
    const uint8_t* reply = bytes();
    if (!replyTellsItsLength() || (reply[addressSize_] & ExceptionFlag) != 0) {
        *total = RtuFrameCodec::replySize(reply, addressSize_, replyLen);
        return Success;
    }
    // Bounded by the PDU rather than replyLen: the frame is read to its end
    // whatever the caller takes of it, so that its CRC can be checked.
    const int dataOffset = addressSize_ + 1;
    const int room = capacity() - dataOffset - RtuFrameCodec::CrcSize;
    const int data = selfSizedDataLength(requestFunctionCode(), reply + dataOffset, available - dataOffset, room);
    *total = dataOffset + data + RtuFrameCodec::CrcSize;
    return Success;
}

MbusResult RtuFraming::checkReply(int frameLen, int slave, int functionCode, int replyLen, int* dataLen)
{
    const MbusResult checked =
        RtuFrameCodec::checkReply(bytes(), frameLen, addressField(slave), addressSize_, functionCode);
    if (checked != Success)
        return checked;
    *dataLen = deliveredLength(frameLen - addressSize_ - 1 - RtuFrameCodec::CrcSize, replyLen);
    return Success;
}

uint32_t RtuFraming::fieldAt(int offset) const
{
    const uint8_t* start = bytes() + offset;
    return addressSize_ == 1 ? start[0] : (static_cast<uint32_t>(start[0]) << 8) | start[1];
}

bool RtuFraming::isReplyingField(uint32_t field) const
{
    // Slave 0 is the broadcast address, which no slave answers from.
    if (addressSize_ == 1)
        return field >= 1 && field < FirstExtendedSlave;
    return field >= addressField(FirstExtendedSlave) && field <= addressField(LastExtendedSlave);
}

bool RtuFraming::startsFrame(int length, int slave) const
{
    const uint32_t field = fieldAt(0);
    const bool replyHead = (bytes()[addressSize_] & 0x7F) == requestFunctionCode() && isReplyingField(field);
    return replyHead || field == addressField(slave) || RtuFrameCodec::hasValidCrc(bytes(), length);
}

int RtuFraming::leadingJunk(int length, int slave) const
{
    // Bytes that begin a reply to this request from any slave, a frame of
    // this slave or a whole frame are a frame, not glitches: skipping into
    // them could take data that another frame carries for a reply of ours.
    if (length <= addressSize_ || startsFrame(length, slave))
        return 0;
    const uint32_t address = addressField(slave);
    const uint8_t* head = bytes();
    for (int i = 1; i <= MaxGlitchBytes && i + addressSize_ <= length; ++i) {
        const int codeAt = i + addressSize_;
        // Behind the last glitch byte the function code is not read yet; it
        // is checked once the bytes are topped up.
        if (fieldAt(i) == address && (codeAt == length || (head[codeAt] & 0x7F) == requestFunctionCode()))
            return i;
    }
    return 0;
}

int RtuFraming::maxJunk() const
{
    return MaxGlitchBytes;
}
