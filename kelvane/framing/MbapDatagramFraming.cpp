// SPDX-License-Identifier: MIT
#include <kelvane/framing/MbapDatagramFraming.h>

#include <kelvane/codec/MbapCodec.h>

MbapDatagramFraming::MbapDatagramFraming(uint16_t& transactionId)
    : MbapFraming(transactionId)
{
}

// Takes the bytes received as the whole reply, whatever its length field says; checkReply compares
// the two.
MbusResult MbapDatagramFraming::replySize(int /*replyLen*/, int available, int* total)
{
    *total = available;
    // A frame that is too short or has a non-zero protocol identifier is not marked as another
    // transaction, so checkReply refuses it instead of it being skipped.
    setOtherTransaction(
        available >= MbapCodec::MinReplySize && MbapCodec::protocolId(bytes()) == 0 && !isOwnTransaction());
    return Success;
}

bool MbapDatagramFraming::isOwnTransaction() const
{
    // Some slaves answer every request with transaction 0.
    const uint16_t replyId = MbapCodec::transactionId(bytes());
    // A late reply carrying 0 therefore passes as the current one.
    return replyId == transactionId() || replyId == 0;
}

MbusResult MbapDatagramFraming::checkReply(int frameLen, int slave, int functionCode, int replyLen, int* dataLen)
{
    const uint8_t* reply = bytes();
    if (frameLen < MbapCodec::MinReplySize)
        return InvalidReply;
    if (MbapCodec::protocolId(reply) != 0 || !isOwnTransaction())
        return InvalidMbapId;
    const MbusResult checked = MbapCodec::checkReply(reply, slave, functionCode);
    if (checked != Success)
        return checked;
    const int length = MbapCodec::lengthField(reply);
    // The field counts the bytes after itself, so a 12-byte frame must say 6; 0 is accepted at any
    // size.
    if (length != frameLen - 6 && length != 0)
        return InvalidReply;
    return dataLength(frameLen, replyLen, dataLen);
}
