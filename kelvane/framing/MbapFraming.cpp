// SPDX-License-Identifier: MIT
#include <kelvane/framing/MbapFraming.h>

#include <kelvane/codec/MbapCodec.h>

// Builds Modbus TCP requests and sizes and checks the replies to them. encodeRequest advances a
// transaction counter owned elsewhere, and replySize compares the reply's header with it. From
// that header replySize also works out how many bytes to read, after which checkReply validates
// the frame and sets the length of the data delivered.
MbapFraming::MbapFraming(uint16_t& transactionId)
    : Framing(Layout{FrameSize, MbapCodec::DataOffset, MbapCodec::MinReplySize, true})
    , transactionId_(transactionId)
{
}

int MbapFraming::requestSize(int dataLen) const
{
    return DataOffset + dataLen;
}

int MbapFraming::normalReplySize(int replyLen) const
{
    return replyLen <= 1 ? MbapCodec::MinReplySize : DataOffset + replyLen;
}

int MbapFraming::encodeRequest(int slave, int functionCode, const uint8_t* data, int dataLen)
{
    // The counter is 16 bits wide, so 65535 is followed by 0.
    ++transactionId_;
    noteRequest(functionCode);
    return MbapCodec::encode(frame(), transactionId_, slave, functionCode, data, dataLen);
}

MbusResult MbapFraming::replySize(int /*replyLen*/, int /*available*/, int* total)
{
    const uint8_t* reply = bytes();
    if (MbapCodec::protocolId(reply) != 0)
        return InvalidMbapId;
    // A mismatch is recorded, not returned as an error, so the frame is still sized and can be
    // read to its end.
    setOtherTransaction(MbapCodec::transactionId(reply) != transactionId_);
    *total = MbapCodec::MinReplySize;
    const int length = MbapCodec::lengthField(reply);
    if (MbapCodec::isException(reply) || length <= 3)
        return Success;
    // With a length field of 7, 4 bytes remain beyond MinReplySize.
    const int rest = length - 3;
    // The length field itself may be corrupt: nothing past the buffer is read.
    if (rest > capacity() - MbapCodec::MinReplySize)
        return InvalidFrame;
    *total += rest;
    return Success;
}

MbusResult MbapFraming::checkReply(int frameLen, int slave, int functionCode, int replyLen, int* dataLen)
{
    const MbusResult checked = MbapCodec::checkReply(bytes(), slave, functionCode);
    return checked != Success ? checked : dataLength(frameLen, replyLen, dataLen);
}

MbusResult MbapFraming::longDataLength(int replyLen, int* dataLen) const
{
    static_assert(DataOffset == MbapCodec::DataOffset, "the MBAP data offset");
    if (!replyTellsItsLength())
        return InvalidReply;
    *dataLen = replyLen;
    return Success;
}
