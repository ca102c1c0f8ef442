// SPDX-License-Identifier: MIT
#include "harness/ScriptedTransport.h"

#include <memory>

// Plays a script over an in-memory link. begin() resets the script position and the record, then
// registers answer() as the link's responder, which takes the next chunk, mends it and logs the
// exchange. The callback holds this, so the peer must outlive its use by the link.
void MemoryPeer::begin(MemoryLink& link, std::vector<ReplyChunk> chunks)
{
    chunks_ = std::move(chunks);
    nextChunk_ = 0;
    sent_.clear();
    link.respondWith([this](const std::vector<uint8_t>& request) { return answer(request); });
}

MemoryLink::Answer MemoryPeer::answer(const std::vector<uint8_t>& request)
{
    Exchange exchange;
    exchange.request = request;
    MemoryLink::Answer reply;
    if (nextChunk_ < chunks_.size()) {
        const ReplyChunk& chunk = chunks_[nextChunk_++];
        exchange.reply = mendReply(framing_, chunk, request);
        exchange.flags = chunk.flags;
        const std::vector<uint8_t>& bytes = exchange.reply;
        // With SplitSend 9 bytes become 4 and 5; without it the second piece is empty.
        const size_t half = (chunk.flags & ReplyChunk::SplitSend) != 0 ? bytes.size() / 2 : bytes.size();
        reply.pieces.emplace_back(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(half));
        reply.pieces.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(half), bytes.end());
        reply.endOfStream = (chunk.flags & ReplyChunk::CloseAfter) != 0;
    }
    // Requests past the script's end are logged too, with an empty reply.
    sent_.push_back(std::move(exchange));
    return reply;
}

ScriptedTransport::ScriptedTransport()
    : MbusTcpMasterProtocol(std::make_unique<MemoryLink>())
{
}

void ScriptedTransport::begin(std::vector<ReplyChunk> chunks)
{
    openHost("127.0.0.1");
    // The cast relies on the constructor having handed the base class a MemoryLink.
    peer_.begin(static_cast<MemoryLink&>(*link), std::move(chunks));
}
