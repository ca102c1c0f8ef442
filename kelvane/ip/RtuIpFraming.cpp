// SPDX-License-Identifier: MIT
#include <kelvane/ip/RtuIpFraming.h>

#include <kelvane/codec/RtuFrameCodec.h>
#include <kelvane/master/ReplyLength.h>

namespace {

constexpr int AddressSize = 1;
// The address is byte 0, the function code byte 1, and data starts at byte 2.
constexpr int DataOffset = AddressSize + 1;
constexpr int ExceptionFlag = 0x80;

uint32_t addressField(int slave)
{
    // The cast cuts slave to one byte before it is widened: -1 gives 255, not 0xFFFFFFFF.
    return static_cast<uint8_t>(slave);
}

} // namespace

RtuIpFraming::RtuIpFraming()
    : IpFraming(Layout{FrameSize, DataOffset, RtuFrameCodec::minReplySize(AddressSize), false})
{
}

int RtuIpFraming::encodeRequest(int slave, int functionCode, const uint8_t* data, int dataLen)
{
    // Kept for replySize(), which is not told the function code, so a request must be encoded
    // before its reply is sized.
    functionCode_ = functionCode;
    selfSized_ = ReplyLength::isSelfSized(functionCode);
    return RtuFrameCodec::encode(frame(), addressField(slave), AddressSize, functionCode, data, dataLen);
}

MbusResult RtuIpFraming::replySize(int replyLen, int available, int* total) const
{
    const uint8_t* reply = bytes();
    // An exception reply does not have the self-sized layout, so it takes the codec's path even
    // after such a request.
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

MbusResult RtuIpFraming::checkReply(int frameLen, int slave, int functionCode, int replyLen, int* dataLen)
{
    const MbusResult checked =
        RtuFrameCodec::checkReply(frame(), frameLen, addressField(slave), AddressSize, functionCode);
    if (checked != Success)
        return checked;
    // A self-sized frame of 10 bytes with a 2-byte CRC holds 10 - 2 - 2 = 6 data bytes; a replyLen
    // of 4 cuts the reported length to 4.
    const int data = selfSized_ ? frameLen - DataOffset - RtuFrameCodec::CrcSize : replyLen;
    *dataLen = data < replyLen ? data : replyLen;
    return Success;
}
