// SPDX-License-Identifier: MIT
#include <kelvane/ip/MbapIpFraming.h>

#include <kelvane/codec/MbapCodec.h>

IpFraming::Layout MbapIpFraming::layout()
{
    // The whole of a normal reply is asked for at once; an exception or a
    // shorter reply just yields fewer bytes. What the frame holds is delivered.
    return Layout{MbapCodec::DataOffset, MbapCodec::MinReplySize, MbapCodec::DataOffset, false, true};
}

MbapIpFraming::MbapIpFraming(uint8_t* buffer, int capacity, uint16_t& transactionId)
    : IpFraming(buffer, capacity, layout())
    , transactionId_(transactionId)
{
}

int MbapIpFraming::encodeRequest(int slave, int functionCode, const uint8_t* data, int dataLen)
{
    ++transactionId_;
    return MbapCodec::encode(frame(), transactionId_, slave, functionCode, data, dataLen);
}

MbusResult MbapIpFraming::replySize(int /*replyLen*/, int /*available*/, int* total) const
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
