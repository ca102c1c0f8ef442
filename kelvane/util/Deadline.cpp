// SPDX-License-Identifier: MIT
#include <kelvane/util/Deadline.h>

#include <cerrno>

namespace {

// Keeps points in time on one process-wide clock and measures the time left or overdue against
// them. Queries that read the clock pass now() to their At twin, which does the arithmetic on the
// given time alone. Remaining and overdue results come from differenceFrom(), whose passed flag
// must be checked before its numbers are used.
constexpr int64_t NsPerSecond = 1000000000;

// The process's clock, probed on first use from whichever thread comes first;
// the language makes that initialisation thread-safe.
clockid_t processClock()
{
    // The choice has to hold for the whole process, since times read from two different clocks
    // cannot be compared.
    static const clockid_t chosen = [] {
        timespec probe{};
        return clock_gettime(CLOCK_MONOTONIC, &probe) == 0 ? CLOCK_MONOTONIC : CLOCK_REALTIME;
    }();
    return chosen;
}

// Sleeps for the given span, resuming on the remainder after a signal.
void sleepSpan(timespec span)
{
    // nanosleep writes the unslept time back into span, so a retry asks only for the rest; an
    // error other than EINTR ends the loop.
    while (nanosleep(&span, &span) == -1 && errno == EINTR) { }
}

} // namespace

void Deadline::selectClock()
{
    processClock();
}

timespec Deadline::now()
{
    timespec t{};
    clock_gettime(processClock(), &t);
    return t;
}

void Deadline::start(uint64_t ms)
{
    startAt(now(), ms);
}

void Deadline::startAt(const timespec& nowTime, uint64_t ms)
{
    seconds_ = static_cast<int64_t>(nowTime.tv_sec) + static_cast<int64_t>(ms / 1000);
    nanoseconds_ = static_cast<int64_t>(nowTime.tv_nsec) + static_cast<int64_t>(ms % 1000) * 1000000;
    // With nowTime normalised both parts are below one second, so one carry is enough: 1500 ms
    // from 10 s 600000000 ns gives 11 s 1100000000 ns, stored as 12 s 100000000 ns.
    if (nanoseconds_ > NsPerSecond - 1) {
        nanoseconds_ -= NsPerSecond;
        seconds_ += 1;
    }
}

bool Deadline::isExpired() const
{
    return isExpiredAt(now());
}

bool Deadline::isExpiredAt(const timespec& nowTime) const
{
    const int64_t s = nowTime.tv_sec;
    const int64_t ns = nowTime.tv_nsec;
    return s > seconds_ || (s == seconds_ && ns >= nanoseconds_);
}

Deadline::Difference Deadline::differenceFrom(const timespec& nowTime) const
{
    int64_t nowS = nowTime.tv_sec;
    int64_t nowNs = nowTime.tv_nsec;
    // Borrows whole seconds so that ns cannot go negative: a deadline of 5 s 200000000 ns against
    // 3 s 700000000 ns turns now into 4 s -300000000 ns, leaving 1 s 500000000 ns.
    if (nanoseconds_ < nowNs) {
        const int64_t k = (nowNs - nanoseconds_) / NsPerSecond + 1;
        nowS += k;
        nowNs -= k * NsPerSecond;
    }
    if (nanoseconds_ - nowNs > NsPerSecond) {
        const int64_t k = (nanoseconds_ - nowNs) / NsPerSecond;
        nowS -= k;
        nowNs += k * NsPerSecond;
    }
    // An exact hit gives zero with passed false, while isExpiredAt() already says true;
    // waitUntil() therefore tests for zero itself.
    return Difference{seconds_ - nowS, nanoseconds_ - nowNs, seconds_ < nowS};
}

uint32_t Deadline::saturatedMs(int64_t s, int64_t ns)
{
    // UINT32_MAX split into seconds and milliseconds, so saturation is settled before the
    // narrowing cast.
    constexpr int64_t MaxSeconds = 4294967;
    constexpr int64_t MaxExtraMs = 295;
    if (s > MaxSeconds)
        return UINT32_MAX;
    // Rounds half up, so with less than 500000 ns left the result is 0 although the deadline has
    // not expired yet.
    const int64_t f = (ns + 500000) / 1000000;
    if (s == MaxSeconds && f > MaxExtraMs)
        return UINT32_MAX;
    return static_cast<uint32_t>(s * 1000 + f);
}

void Deadline::remainingTimeval(timeval* out) const
{
    if (out != nullptr)
        remainingTimevalAt(now(), out);
}

void Deadline::remainingTimevalAt(const timespec& nowTime, timeval* out) const
{
    if (out == nullptr)
        return;
    const Difference d = differenceFrom(nowTime);
    if (d.passed) {
        out->tv_sec = 0;
        out->tv_usec = 0;
        return;
    }
    int64_t s = d.s;
    int64_t us = (d.ns + 500) / 1000;
    // Rounding can reach a whole second; carry it so select() gets a valid pair.
    if (us >= 1000000) {
        s += 1;
        us = 0;
    }
    out->tv_sec = static_cast<time_t>(s);
    out->tv_usec = static_cast<suseconds_t>(us);
}

uint32_t Deadline::remainingMs() const
{
    return remainingMsAt(now());
}

uint32_t Deadline::remainingMsAt(const timespec& nowTime) const
{
    const Difference d = differenceFrom(nowTime);
    if (d.passed)
        return 0;
    return saturatedMs(d.s, d.ns);
}

uint32_t Deadline::overdueMs() const
{
    return overdueMsAt(now());
}

uint32_t Deadline::overdueMsAt(const timespec& nowTime) const
{
    // Elapsed time since the deadline is the difference with the roles swapped.
    Deadline reference;
    reference.seconds_ = nowTime.tv_sec;
    reference.nanoseconds_ = nowTime.tv_nsec;
    timespec mine{};
    mine.tv_sec = static_cast<time_t>(seconds_);
    mine.tv_nsec = static_cast<long>(nanoseconds_);
    const Difference d = reference.differenceFrom(mine);
    // With the roles swapped, passed means that nowTime still lies before this deadline.
    if (d.passed)
        return 0;
    return saturatedMs(d.s, d.ns);
}

void Deadline::waitUntil() const
{
    const Difference d = differenceFrom(now());
    if (d.passed || (d.s == 0 && d.ns == 0))
        return;
    timespec span{};
    span.tv_sec = static_cast<time_t>(d.s);
    span.tv_nsec = static_cast<long>(d.ns);
    // nanosleep refuses 1e9 ns; the normalised difference can reach it exactly.
    if (span.tv_nsec >= NsPerSecond) {
        span.tv_sec += 1;
        span.tv_nsec -= NsPerSecond;
    }
    sleepSpan(span);
}

void sleepMs(uint64_t ms)
{
    if (ms == 0)
        return;
    timespec span{};
    span.tv_sec = static_cast<time_t>(ms / 1000);
    // The remainder is at most 999 ms, which keeps tv_nsec below the 1e9 that nanosleep refuses.
    span.tv_nsec = static_cast<long>((ms % 1000) * 1000000);
    sleepSpan(span);
}
