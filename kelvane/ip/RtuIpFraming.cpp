// SPDX-License-Identifier: MIT
#include <kelvane/ip/RtuIpFraming.h>

#include <kelvane/codec/RtuFrameCodec.h>
#include <kelvane/master/ReplyLength.h>

namespace {

constexpr int AddressSize = 1;
constexpr int DataOffset = AddressSize + 1;
constexpr int ExceptionFlag = 0x80;

uint32_t addressField(int slave)
{
    return static_cast<uint8_t>(slave);
}

} // namespace

IpFraming::Layout RtuIpFraming::layout()
{
    // The whole of a normal reply (address, function code, data, CRC) is asked
    // for at once; an exception reply just yields fewer bytes.
    const int normalOverhead = AddressSize + 1 + RtuFrameCodec::CrcSize;
    return Layout{
        RtuFrameCodec::dataOffset(AddressSize), RtuFrameCodec::minReplySize(AddressSize), normalOverhead, false, false};
}

RtuIpFraming::RtuIpFraming(uint8_t* buffer, int capacity)
    : IpFraming(buffer, capacity, layout())
{
}

int RtuIpFraming::encodeRequest(int slave, int functionCode, const uint8_t* data, int dataLen)
{
    functionCode_ = functionCode;
    selfSized_ = ReplyLength::isSelfSized(functionCode);
    return RtuFrameCodec::encode(frame(), addressField(slave), AddressSize, functionCode, data, dataLen);
}

MbusResult RtuIpFraming::replySize(int replyLen, int available, int* total) const
{
    const uint8_t* reply = bytes();
    if (!selfSized_ || (reply[AddressSize] & ExceptionFlag) != 0) {
        *total = RtuFrameCodec::replySize(reply, AddressSize, replyLen);
        return Success;
    }
    // Bounded by the buffer rather than replyLen: the frame is read to its
    // end whatever the caller takes of it, so that its CRC can be checked.
    const int maxData = capacity() - DataOffset - RtuFrameCodec::CrcSize;
    const int data = selfSizedDataLength(functionCode_, reply + DataOffset, available - DataOffset, maxData);
    *total = DataOffset + data + RtuFrameCodec::CrcSize;
    return Success;
}

MbusResult RtuIpFraming::checkReply(int frameLen, int slave, int functionCode)
{
    return RtuFrameCodec::checkReply(frame(), frameLen, addressField(slave), AddressSize, functionCode);
}

int RtuIpFraming::replyDataSize(int frameLen, int replyLen) const
{
    return selfSized_ ? frameLen - DataOffset - RtuFrameCodec::CrcSize : replyLen;
}
