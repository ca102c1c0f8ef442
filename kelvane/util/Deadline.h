// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <ctime>
#include <sys/time.h>

// A point in time on the process's chosen clock (monotonic where the system has
// one, realtime otherwise). Every time-out is a Deadline, never a tick count, so
// an interrupted wait can resume with exactly the time that is left.
class Deadline {
public:
    // Decides the process-wide clock once; later calls do nothing.
    static void selectClock();
    // Reads the chosen clock (selectClock must have run).
    static timespec now();

    // Deadline = now + ms.
    void start(uint64_t ms);
    bool isExpired() const;
    // Time left as a select() time-out, microseconds rounded to the nearest;
    // {0, 0} once passed. A null pointer makes the call do nothing.
    void remainingTimeval(timeval* out) const;
    // Milliseconds left, rounded to the nearest, saturating at UINT32_MAX; 0 once passed.
    uint32_t remainingMs() const;
    // Milliseconds past the deadline, rounded to the nearest, saturating; 0 before it.
    uint32_t overdueMs() const;
    // Sleeps until the deadline, resuming after signals; returns at once if passed.
    void waitUntil() const;

    // The same arithmetic against an explicit "now", so it can be checked
    // without waiting on a real clock.
    void startAt(const timespec& nowTime, uint64_t ms);
    bool isExpiredAt(const timespec& nowTime) const;
    void remainingTimevalAt(const timespec& nowTime, timeval* out) const;
    uint32_t remainingMsAt(const timespec& nowTime) const;
    uint32_t overdueMsAt(const timespec& nowTime) const;

    int64_t seconds() const { return seconds_; }
    int64_t nanoseconds() const { return nanoseconds_; }

private:
    // Difference deadline - now, normalised so that 0 <= ns <= 1e9.
    struct Difference {
        int64_t s;
        int64_t ns;
        bool passed;
    };
    Difference differenceFrom(const timespec& nowTime) const;
    static uint32_t saturatedMs(int64_t s, int64_t ns);

    int64_t seconds_ = 0;
    int64_t nanoseconds_ = 0;
};

// Sleeps ms milliseconds; a signal does not shorten the sleep. 0 makes no system call.
void sleepMs(uint64_t ms);
