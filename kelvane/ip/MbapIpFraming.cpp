// SPDX-License-Identifier: MIT
#include <kelvane/ip/MbapIpFraming.h>

#include <kelvane/codec/MbapCodec.h>

MbapIpFraming::MbapIpFraming(uint8_t* buffer, int capacity, uint16_t& transactionId)
    : IpFraming(buffer, capacity, MbapCodec::DataOffset)
    , transactionId_(transactionId)
{
}

int MbapIpFraming::encodeRequest(int slave, int functionCode, const uint8_t* data, int dataLen)
{
    ++transactionId_;
    return MbapCodec::encode(frame(), transactionId_, slave, functionCode, data, dataLen);
}

int MbapIpFraming::minReplySize() const
{
    return MbapCodec::MinReplySize;
}

int MbapIpFraming::firstReadSize(int replyLen) const
{
    // An exception or a shorter reply just yields fewer bytes.
    return MbapCodec::DataOffset + replyLen;
}

MbusResult MbapIpFraming::replySize(int /*replyLen*/, int* total) const
{
    const uint8_t* reply = bytes();
    if (MbapCodec::protocolId(reply) != 0 || MbapCodec::transactionId(reply) != transactionId_)
        return InvalidMbapId;
    *total = MbapCodec::MinReplySize;
    const int length = MbapCodec::lengthField(reply);
    if (MbapCodec::isException(reply) || length <= 3)
        return Success;
    const int rest = length - 3;
    // The rest stays in the socket for the next discard: the length field itself may be corrupt.
    if (rest > capacity() - MbapCodec::MinReplySize)
        return InvalidFrame;
    *total += rest;
    return Success;
}

MbusResult MbapIpFraming::checkReply(int /*frameLen*/, int slave, int functionCode)
{
    return MbapCodec::checkReply(bytes(), slave, functionCode);
}

int MbapIpFraming::replyDataSize(int frameLen, int /*replyLen*/) const
{
    return frameLen - MbapCodec::DataOffset;
}
