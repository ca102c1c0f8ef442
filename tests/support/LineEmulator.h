// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "support/PtyPair.h"

// A serial line as it is in the field, between two pseudo-terminals: the
// master under test opens masterPath(), a slave program opens slavePath(), and
// a relay thread carries the bytes between them.
//
// The relay reads the speed and character format that the master set on its
// end and delivers each byte no earlier than one character time after the one
// before it, in both directions. On request it delivers the slave's bytes in
// bursts every burstMs (a USB adapter's latency timer), echoes the master's
// bytes back to it (a 2-wire adapter that hears itself), holds a reply back
// (a slave that answers late), pauses inside a reply, changes a byte of a reply
// or puts bytes ahead of it. A reply is what the slave writes after a quiet
// moment; the faults apply to the first faultyReplies replies (-1: to all).
// Every byte delivered is logged with its time. The relay stops at destruction.
class LineEmulator {
public:
    struct Faults {
        int burstMs = 0;     // 0: every byte on time
        bool echo = false;   // the master hears its own bytes
        int lateMs = 0;      // each reply starts this much later
        int pauseAfter = -1; // a pause of pauseMs after this many bytes of a reply
        int pauseMs = 0;
        int corruptIndex = -1;         // this byte of a reply is changed ...
        uint8_t corruptMask = 0xFF;    // ... by this XOR mask (all bits inverted)
        std::vector<uint8_t> injected; // bytes sent ahead of a reply
        int faultyReplies = -1;        // how many replies the faults above apply to
    };

    struct LoggedByte {
        int64_t atUs;    // since the emulator started
        bool fromMaster; // direction
        bool echoed;     // an echo of the master's byte, delivered to the master
        uint8_t byte;
    };

    explicit LineEmulator(const Faults& faults);
    LineEmulator();
    ~LineEmulator();
    LineEmulator(const LineEmulator&) = delete;
    LineEmulator& operator=(const LineEmulator&) = delete;

    bool ok() const { return masterSide.ok() && slaveSide.ok(); }
    const char* masterPath() const { return masterSide.path(); }
    const char* slavePath() const { return slaveSide.path(); }
    // Every byte delivered so far, in order of delivery.
    std::vector<LoggedByte> log() const;
    // Replies seen from the slave so far.
    int replyCount() const { return replies.load(); }

    // One character's time in microseconds for the settings on the master's end.
    int64_t characterTimeUs() const;

private:
    struct Pending {
        int64_t dueUs;
        uint8_t byte;
        bool echoed;
    };

    void run();
    void takeFromMaster(int64_t nowUs);
    void takeFromSlave(int64_t nowUs);
    void deliver(std::deque<Pending>& queue, int fd, bool fromMaster, int64_t nowUs);
    int64_t releaseTime(int64_t dueUs) const;
    int64_t nowUs() const;

    Faults faults;
    PtyPair masterSide;
    PtyPair slaveSide;
    std::deque<Pending> toSlave;
    std::deque<Pending> toMaster;
    int64_t lastToSlaveUs = 0;
    int64_t lastToMasterUs = 0;
    int64_t lastSlaveByteUs = -1000000;
    int replyByteIndex = 0;
    std::atomic<int> replies{0};
    int64_t startNs = 0;
    mutable std::mutex logMutex;
    std::vector<LoggedByte> delivered;
    std::atomic<bool> stopping{false};
    std::thread worker;
};
