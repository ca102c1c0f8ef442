// SPDX-License-Identifier: MIT
#include <kelvane/ip/AsciiIpFraming.h>

#include <kelvane/codec/AsciiFrameCodec.h>

IpFraming::Layout AsciiIpFraming::layout()
{
    // The socket is emptied before the request is built; the reply is read as
    // its eleven-character minimum first.
    return Layout{AsciiFrameCodec::DataOffset, AsciiFrameCodec::MinReplyChars, 0, true, false};
}

AsciiIpFraming::AsciiIpFraming(uint8_t* buffer, int capacity)
    : IpFraming(buffer, capacity, layout())
{
}

int AsciiIpFraming::encodeRequest(int slave, int functionCode, const uint8_t* data, int dataLen)
{
    return AsciiFrameCodec::encode(frame(), slave, functionCode, data, dataLen);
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
