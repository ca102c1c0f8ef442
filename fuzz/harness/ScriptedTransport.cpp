// SPDX-License-Identifier: MIT
#include "harness/ScriptedTransport.h"

#include <algorithm>
#include <cstring>

void ScriptedTransport::begin(std::vector<ReplyChunk> chunks)
{
    chunks_ = std::move(chunks);
    nextChunk_ = 0;
    sent_.clear();
    open_ = true;
}

MbusResult ScriptedTransport::transact(int slave, int functionCode, const uint8_t* requestData, int requestLen,
    uint8_t* replyData, int replyLen, int* actualLen)
{
    if (!isOpen())
        return IllegalState;
    int remaining = retryCount;
    for (;;) {
        const MbusResult r = exchange(slave, functionCode, requestData, requestLen, replyData, replyLen, actualLen);
        if ((r != InvalidFrame && r != InvalidReply && r != ReplyTimeout) || remaining == 0)
            return r;
        --remaining;
    }
}

MbusResult ScriptedTransport::exchange(int slave, int functionCode, const uint8_t* requestData, int requestLen,
    uint8_t* replyData, int replyLen, int* actualLen)
{
    if (requestLen < 0 || requestLen > PduDataSize || replyLen < 0 || replyLen > PduDataSize)
        return IllegalArgument;
    ++requestCount;
    if (actualLen != nullptr)
        *actualLen = 0;
    ++transactionId_;
    const int frameLen = MbapCodec::encode(frame_, transactionId_, slave, functionCode, requestData, requestLen);
    Exchange exchange;
    exchange.request.assign(frame_, frame_ + frameLen);
    if (nextChunk_ >= chunks_.size()) {
        sent_.push_back(std::move(exchange));
        return ReplyTimeout;
    }
    const ReplyChunk& chunk = chunks_[nextChunk_++];
    exchange.reply = wrap(chunk, exchange.request);
    exchange.flags = chunk.flags;
    sent_.push_back(std::move(exchange));

    const std::vector<uint8_t>& reply = sent_.back().reply;
    const int replySize = static_cast<int>(reply.size());
    // The socket master waits for MinReplySize bytes and refuses more than its frame.
    if (replySize < MbapCodec::MinReplySize)
        return ReplyTimeout;
    if (!MbapCodec::isException(reply.data()) && replySize > FrameSize)
        return InvalidFrame;
    const MbusResult checked = MbapCodec::checkReply(reply.data(), replySize, slave, functionCode);
    if (checked != Success)
        return checked;
    const int n = std::min(replySize - MbapCodec::DataOffset, replyLen);
    if (n > 0)
        std::memmove(replyData, reply.data() + MbapCodec::DataOffset, static_cast<size_t>(n));
    if (actualLen != nullptr)
        *actualLen = n;
    ++successCount;
    return Success;
}

std::vector<uint8_t> ScriptedTransport::wrap(const ReplyChunk& chunk, const std::vector<uint8_t>& request) const
{
    std::vector<uint8_t> pdu = chunk.bytes;
    if (pdu.empty())
        pdu.push_back(0);
    if ((chunk.flags & ReplyChunk::OwnFunction) != 0)
        pdu[0] = request[7];
    if ((chunk.flags & ReplyChunk::Exception) != 0)
        pdu[0] = static_cast<uint8_t>(pdu[0] | 0x80);
    const size_t length = pdu.size() + 1;
    std::vector<uint8_t> reply = {
        request[0], request[1], 0, 0, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), request[6]};
    reply.insert(reply.end(), pdu.begin(), pdu.end());
    return reply;
}
