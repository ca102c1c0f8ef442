// SPDX-License-Identifier: MIT
#include <kelvane/ip/MbapIpFraming.h>

#include <kelvane/codec/MbapCodec.h>

MbapIpFraming::MbapIpFraming(uint8_t* buffer, int capacity, uint16_t& transactionId)
    : buffer_(buffer)
    , capacity_(capacity)
    , transactionId_(transactionId)
{
}

int MbapIpFraming::encodeRequest(int slave, int functionCode, const uint8_t* data, int dataLen)
{
    ++transactionId_;
    return MbapCodec::encode(buffer_, transactionId_, slave, functionCode, data, dataLen);
}

int MbapIpFraming::minReplySize() const
{
    return MbapCodec::MinReplySize;
}

int MbapIpFraming::firstReadSize(int replyLen) const
{
    // The whole of a normal reply at once; an exception or a shorter reply
    // just yields fewer bytes.
    return MbapCodec::DataOffset + replyLen;
}

MbusResult MbapIpFraming::replySize(int /*replyLen*/, int* total) const
{
    if (MbapCodec::protocolId(buffer_) != 0 || MbapCodec::transactionId(buffer_) != transactionId_)
        return InvalidMbapId;
    *total = MbapCodec::MinReplySize;
    const int length = MbapCodec::lengthField(buffer_);
    if (MbapCodec::isException(buffer_) || length <= 3)
        return Success;
    const int rest = length - 3;
    // The rest stays in the socket for the next discard: the length field itself may be corrupt.
    if (rest > capacity_ - MbapCodec::MinReplySize)
        return InvalidFrame;
    *total += rest;
    return Success;
}

MbusResult MbapIpFraming::checkReply(int /*frameLen*/, int slave, int functionCode)
{
    return MbapCodec::checkReply(buffer_, slave, functionCode);
}

const uint8_t* MbapIpFraming::replyData() const
{
    return buffer_ + MbapCodec::DataOffset;
}

int MbapIpFraming::replyDataSize(int frameLen, int /*replyLen*/) const
{
    // What the frame holds; delivery cuts it to what the caller asked for.
    return frameLen - MbapCodec::DataOffset;
}
