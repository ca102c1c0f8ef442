// SPDX-License-Identifier: MIT
#include <kelvane/ip/AsciiIpFraming.h>

#include <kelvane/codec/AsciiFrameCodec.h>

AsciiIpFraming::AsciiIpFraming(uint8_t* buffer, int capacity)
    : buffer_(buffer)
    , capacity_(capacity)
{
}

bool AsciiIpFraming::discardsBeforeBuild() const
{
    return true;
}

int AsciiIpFraming::encodeRequest(int slave, int functionCode, const uint8_t* data, int dataLen)
{
    return AsciiFrameCodec::encode(buffer_, slave, functionCode, data, dataLen);
}

int AsciiIpFraming::minReplySize() const
{
    return AsciiFrameCodec::MinReplyChars;
}

int AsciiIpFraming::firstReadSize(int /*replyLen*/) const
{
    return AsciiFrameCodec::MinReplyChars;
}

MbusResult AsciiIpFraming::replySize(int replyLen, int* total) const
{
    *total = AsciiFrameCodec::replyChars(buffer_, replyLen);
    return Success;
}

MbusResult AsciiIpFraming::checkReply(int frameLen, int slave, int functionCode)
{
    return AsciiFrameCodec::decodeReply(buffer_, frameLen, slave, functionCode);
}

const uint8_t* AsciiIpFraming::replyData() const
{
    return buffer_ + AsciiFrameCodec::DataOffset;
}

int AsciiIpFraming::replyDataSize(int /*frameLen*/, int replyLen) const
{
    return replyLen;
}
