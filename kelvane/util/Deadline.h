// SPDX-License-Identifier: MIT
#pragma once

/// @file
/// Deadlines on the process's clock, and a sleep that signals do not shorten.

#include <cstdint>
#include <ctime>
#include <sys/time.h>

/// A point in time on the process's chosen clock.
///
/// The clock is CLOCK_MONOTONIC where the system has one, CLOCK_REALTIME
/// otherwise; it is chosen once per process, on first use from any thread, and
/// is the library's only global state. Every
/// time-out is a Deadline rather than a tick count, so a wait that a signal
/// interrupts resumes with exactly the time that is left.
///
/// A default-constructed Deadline lies at time 0 and is therefore expired. A
/// Deadline is a plain value: copy it freely; one object is not meant to be
/// changed from two threads at once.
class Deadline {
public:
    /// Chooses the process-wide clock if no call has chosen it yet; safe from
    /// any thread at any time. Every other call chooses it as well, so calling
    /// this is never required.
    static void selectClock();
    /// Reads the process-wide clock.
    static timespec now();

    /// Sets the deadline to now + @p ms milliseconds.
    void start(uint64_t ms);
    /// True once the deadline has been reached.
    bool isExpired() const;
    /// Time left as a select() time-out, microseconds rounded to the nearest;
    /// {0, 0} once passed. A null @p out makes the call do nothing.
    void remainingTimeval(timeval* out) const;
    /// Milliseconds left, rounded to the nearest, saturating at UINT32_MAX; 0 once passed.
    uint32_t remainingMs() const;
    /// Milliseconds past the deadline, rounded to the nearest, saturating at UINT32_MAX; 0 before it.
    uint32_t overdueMs() const;
    /// Sleeps until the deadline, resuming after signals; returns at once if it has passed.
    void waitUntil() const;

    /// start() against an explicit @p nowTime instead of the clock.
    void startAt(const timespec& nowTime, uint64_t ms);
    /// isExpired() against an explicit @p nowTime.
    bool isExpiredAt(const timespec& nowTime) const;
    /// remainingTimeval() against an explicit @p nowTime.
    void remainingTimevalAt(const timespec& nowTime, timeval* out) const;
    /// remainingMs() against an explicit @p nowTime.
    uint32_t remainingMsAt(const timespec& nowTime) const;
    /// overdueMs() against an explicit @p nowTime.
    uint32_t overdueMsAt(const timespec& nowTime) const;

    /// Whole seconds of the deadline on the chosen clock.
    int64_t seconds() const { return seconds_; }
    /// Nanoseconds of the deadline within its second, 0 to 999999999.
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

/// Sleeps @p ms milliseconds on the chosen clock; a signal does not shorten
/// the sleep. 0 returns at once without a system call.
void sleepMs(uint64_t ms);
