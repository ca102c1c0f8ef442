// SPDX-License-Identifier: MIT
#include <kelvane/ip/AsciiIpFraming.h>

#include <kelvane/codec/AsciiFrameCodec.h>

AsciiIpFraming::AsciiIpFraming(uint8_t* buffer, int capacity)
    : IpFraming(buffer, capacity, AsciiFrameCodec::DataOffset)
{
}

bool AsciiIpFraming::discardsBeforeBuild() const
{
    return true;
}

int AsciiIpFraming::encodeRequest(int slave, int functionCode, const uint8_t* data, int dataLen)
{
    return AsciiFrameCodec::encode(frame(), slave, functionCode, data, dataLen);
}

int AsciiIpFraming::minReplySize() const
{
    return AsciiFrameCodec::MinReplyChars;
}

MbusResult AsciiIpFraming::replySize(int replyLen, int* total) const
{
    *total = AsciiFrameCodec::replyChars(bytes(), replyLen);
    return Success;
}

MbusResult AsciiIpFraming::checkReply(int frameLen, int slave, int functionCode)
{
    return AsciiFrameCodec::decodeReply(frame(), frameLen, slave, functionCode);
}
