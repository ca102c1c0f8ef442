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
    : IpFraming(buffer, capacity, RtuFrameCodec::dataOffset(AddressSize))
{
}

int RtuIpFraming::encodeRequest(int slave, int functionCode, const uint8_t* data, int dataLen)
{
    return RtuFrameCodec::encode(frame(), addressField(slave), AddressSize, functionCode, data, dataLen);
}

int RtuIpFraming::minReplySize() const
{
    return RtuFrameCodec::minReplySize(AddressSize);
}

int RtuIpFraming::firstReadSize(int replyLen) const
{
    // Address, function code, data, CRC; an exception reply just yields fewer bytes.
    return AddressSize + 1 + replyLen + RtuFrameCodec::CrcSize;
}

MbusResult RtuIpFraming::replySize(int replyLen, int* total) const
{
    *total = RtuFrameCodec::replySize(bytes(), AddressSize, replyLen);
    return Success;
}

MbusResult RtuIpFraming::checkReply(int frameLen, int slave, int functionCode)
{
    return RtuFrameCodec::checkReply(frame(), frameLen, addressField(slave), AddressSize, functionCode);
}
