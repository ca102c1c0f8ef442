// SPDX-License-Identifier: MIT
#include <kelvane/ip/RtuIpFraming.h>

#include <kelvane/codec/RtuFrameCodec.h>

namespace {

constexpr int AddressSize = 1;

uint32_t addressField(int slave)
{
    return static_cast<uint8_t>(slave);
}

} // namespace

RtuIpFraming::RtuIpFraming(uint8_t* buffer, int capacity)
    : buffer_(buffer)
    , capacity_(capacity)
{
}

int RtuIpFraming::encodeRequest(int slave, int functionCode, const uint8_t* data, int dataLen)
{
    return RtuFrameCodec::encode(buffer_, addressField(slave), AddressSize, functionCode, data, dataLen);
}

int RtuIpFraming::minReplySize() const
{
    return RtuFrameCodec::minReplySize(AddressSize);
}

int RtuIpFraming::firstReadSize(int replyLen) const
{
    // The whole of a normal reply at once (address, function code, data, CRC);
    // an exception reply just yields fewer bytes.
    return AddressSize + 1 + replyLen + RtuFrameCodec::CrcSize;
}

MbusResult RtuIpFraming::replySize(int replyLen, int* total) const
{
    *total = RtuFrameCodec::replySize(buffer_, AddressSize, replyLen);
    return Success;
}

MbusResult RtuIpFraming::checkReply(int frameLen, int slave, int functionCode)
{
    return RtuFrameCodec::checkReply(buffer_, frameLen, addressField(slave), AddressSize, functionCode);
}

const uint8_t* RtuIpFraming::replyData() const
{
    return buffer_ + RtuFrameCodec::dataOffset(AddressSize);
}

int RtuIpFraming::replyDataSize(int /*frameLen*/, int replyLen) const
{
    return replyLen;
}
