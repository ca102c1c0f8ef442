// SPDX-License-Identifier: MIT
#include <kelvane/ip/MbapIpFraming.h>

#include <kelvane/codec/MbapCodec.h>
#include <kelvane/master/ReplyLength.h>

// Builds MBAP requests and sizes, matches and checks their replies, all in one frame buffer.
// Building a request advances the owner's transaction counter through a reference and keeps the
// function code. Matching and data sizing later compare with these, so a reply has to be judged
// before the next request is built.
MbapIpFraming::MbapIpFraming(uint16_t& transactionId)
    : IpFraming(Layout{FrameSize, MbapCodec::DataOffset, MbapCodec::MinReplySize, true})
    , transactionId_(transactionId)
{
}

int MbapIpFraming::encodeRequest(int slave, int functionCode, const uint8_t* data, int dataLen)
{
    ++transactionId_;
    functionCode_ = functionCode;
    return MbapCodec::encode(frame(), transactionId_, slave, functionCode, data, dataLen);
}

MbusResult MbapIpFraming::replySize(int /*replyLen*/, int /*available*/, int* total) const
{
    const uint8_t* reply = bytes();
    if (MbapCodec::protocolId(reply) != 0)
        return InvalidMbapId;
    *total = MbapCodec::MinReplySize;
    const int length = MbapCodec::lengthField(reply);
    if (MbapCodec::isException(reply) || length <= 3)
        return Success;
    // The length field counts three bytes that the minimum size already covers, so a length of 5
    // leaves 2 more to read.
    const int rest = length - 3;
    // The length field itself may be corrupt: nothing past the buffer is read.
    if (rest > capacity() - MbapCodec::MinReplySize)
        return InvalidFrame;
    *total += rest;
    return Success;
}

bool MbapIpFraming::isOtherTransaction(int /*frameLen*/) const
{
    return MbapCodec::transactionId(bytes()) != transactionId_;
}

MbusResult MbapIpFraming::checkReply(int frameLen, int slave, int functionCode, int replyLen, int* dataLen)
{
    const MbusResult checked = MbapCodec::checkReply(bytes(), slave, functionCode);
    return checked != Success ? checked : dataLength(frameLen, replyLen, dataLen);
}

MbusResult MbapIpFraming::dataLength(int frameLen, int replyLen, int* dataLen) const
{
    const int data = frameLen - MbapCodec::DataOffset;
    if (data <= replyLen) {
        *dataLen = data;
        return Success;
    }
    // Surplus data passes only for function codes that isSelfSized accepts, cut to replyLen: 10
    // bytes become 4 when 4 were asked for.
    if (!ReplyLength::isSelfSized(functionCode_))
        return InvalidReply;
    *dataLen = replyLen;
    return Success;
}
