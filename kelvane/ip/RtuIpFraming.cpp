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
    return RtuFrameCodec::encode(frame(), addressField(slave), AddressSize, functionCode, data, dataLen);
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
