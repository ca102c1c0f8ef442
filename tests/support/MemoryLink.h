// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include <kelvane/ip/IpLink.h>

// An IpLink in memory, for engine tests and in-process fuzzing: no sockets,
// no threads, no clock. Each send takes the next scripted answer, whose
// pieces then wait for the receives, one piece per receive at most, as a
// socket's reads would split them. Whatever the script has not provided when
// a receive needs more is a time-out; a piece marked as the end of the stream
// makes the receive that reaches it report ConnectionClosed. It counts every
// call, so that a test can tell how many system calls a socket link would make.
class MemoryLink : public IpLink {
public:
    // One scripted answer to a send.
    struct Answer {
        std::vector<std::vector<uint8_t>> pieces;
        bool endOfStream = false;
        MbusResult sendResult = Success;
    };

    // The answer to the next send not yet answered.
    void script(const Answer& answer) { answers_.push_back(answer); }
    // A one-piece answer.
    void scriptReply(const std::vector<uint8_t>& bytes) { script(Answer{{bytes}, false, Success}); }
    // Bytes waiting before any send (a late reply, junk).
    void preload(const std::vector<uint8_t>& bytes) { pending_.push_back(bytes); }
    // The connect result; Success by default.
    void failConnect(MbusResult result) { connectResult_ = result; }

    // Every frame sent, in order.
    const std::vector<std::vector<uint8_t>>& sent() const { return sent_; }
    // Calls that a socket link would make system calls for.
    int sends() const { return sends_; }
    int receives() const { return receives_; }
    int waits() const { return waits_; }
    int timeoutChanges() const { return timeoutChanges_; }
    // The time-out last set.
    int timeout() const { return timeoutMs_; }

    MbusResult connect(const IpAddressList& addresses, int timeoutMs) override;
    int peerIndex() const override { return 0; }
    void close(int lingerMs) override;
    bool isOpen() const override { return open_; }
    void setTimeout(int timeoutMs) override;
    MbusResult send(const uint8_t* bytes, int count) override;
    MbusResult receive(uint8_t* buffer, int minCount, int maxCount, int* received) override;
    MbusResult receiveMore(uint8_t* buffer, int minCount, int maxCount, int* received) override;
    MbusResult receiveNow(uint8_t* buffer, int maxCount, int* received) override;
    MbusResult waitReadable(int waitMs) override;

private:
    // Takes from the front piece, at most maxCount bytes; 0 when none waits.
    int takePiece(uint8_t* buffer, int maxCount);

    std::deque<Answer> answers_;
    std::deque<std::vector<uint8_t>> pending_;
    bool endPending_ = false;
    std::vector<std::vector<uint8_t>> sent_;
    MbusResult connectResult_ = Success;
    bool open_ = false;
    int timeoutMs_ = 0;
    int sends_ = 0;
    int receives_ = 0;
    int waits_ = 0;
    int timeoutChanges_ = 0;
};
