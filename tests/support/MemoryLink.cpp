// SPDX-License-Identifier: MIT
#include "support/MemoryLink.h"

#include <cstring>

// Plays the peer of a link from two queues. Each send() takes one scripted answer and moves its
// pieces to pending_, from which the receiving calls draw through takePiece(). Nothing ever waits:
// an empty pending_ counts as a time-out, or as a closed connection once endPending_ is set.
MbusResult MemoryLink::connect(const IpAddressList& /*addresses*/, int /*timeoutMs*/)
{
    open_ = connectResult_ == Success;
    // Leftover pieces and the end mark go even when the connect fails, so preload() has to follow
    // the connect. Scripted answers stay.
    pending_.clear();
    endPending_ = false;
    return connectResult_;
}

void MemoryLink::close(int /*lingerMs*/)
{
    open_ = false;
}

void MemoryLink::setTimeout(int timeoutMs)
{
    ++timeoutChanges_;
    timeoutMs_ = timeoutMs;
}

MbusResult MemoryLink::send(const uint8_t* bytes, int count)
{
    ++sends_;
    // With no script left, the default answer lets the send succeed and adds no bytes.
    Answer answer;
    if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
    }
    // A failed send uses up its answer, but its frame is not added to sent_ and its pieces are
    // dropped.
    if (answer.sendResult != Success)
        return answer.sendResult;
    sent_.emplace_back(bytes, bytes + count);
    for (const std::vector<uint8_t>& piece : answer.pieces) {
        if (!piece.empty())
            pending_.push_back(piece);
    }
    endPending_ = endPending_ || answer.endOfStream;
    return Success;
}

int MemoryLink::takePiece(uint8_t* buffer, int maxCount)
{
    if (pending_.empty() || maxCount <= 0)
        return 0;
    std::vector<uint8_t>& piece = pending_.front();
    // What doesn't fit stays at the front: a 7-byte piece read with maxCount 5 gives 5 bytes, then
    // 2.
    const int n = static_cast<int>(piece.size()) < maxCount ? static_cast<int>(piece.size()) : maxCount;
    std::memcpy(buffer, piece.data(), static_cast<size_t>(n));
    piece.erase(piece.begin(), piece.begin() + n);
    if (piece.empty())
        pending_.pop_front();
    return n;
}

MbusResult MemoryLink::receive(uint8_t* buffer, int minCount, int maxCount, int* received)
{
    return receiveMore(buffer, minCount, maxCount, received);
}

MbusResult MemoryLink::receiveMore(uint8_t* buffer, int minCount, int maxCount, int* received)
{
    int got = 0;
    *received = 0;
    // The second condition demands at least one byte even for minCount 0. With minCount 7, pieces
    // of 4 and 5 bytes take two rounds and give 9 if maxCount allows.
    while (got < minCount || got == 0) {
        ++receives_;
        const int n = takePiece(buffer + got, maxCount - got);
        if (n == 0) {
            *received = got;
            return endPending_ ? ConnectionClosed : ReplyTimeout;
        }
        got += n;
    }
    *received = got;
    return Success;
}

MbusResult MemoryLink::receiveNow(uint8_t* buffer, int maxCount, int* received)
{
    ++receives_;
    *received = takePiece(buffer, maxCount);
    // Unlike in receiveMore(), finding nothing is a Success with a count of 0 unless the stream
    // has ended.
    return *received == 0 && endPending_ ? ConnectionClosed : Success;
}

MbusResult MemoryLink::waitReadable(int /*waitMs*/)
{
    ++waits_;
    return pending_.empty() && !endPending_ ? ReplyTimeout : Success;
}
