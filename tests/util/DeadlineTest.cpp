// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <sys/time.h>
#include <thread>
#include <vector>

#include "support/AlarmStorm.h"
#include <kelvane/util/Deadline.h>

namespace {

// Tests Deadline mostly with made-up clock times, so that carries, rounding and saturation can be
// checked exactly and without sleeping. Later tests use the real clock: they sleep while signals
// arrive, and two run in a re-executed process where the clock has not been used yet.
timespec at(int64_t s, int64_t ns)
{
    timespec t{};
    t.tv_sec = static_cast<time_t>(s);
    t.tv_nsec = static_cast<long>(ns);
    return t;
}

// A zero duration makes the deadline expire exactly at the given instant.
Deadline deadlineAt(int64_t s, int64_t ns)
{
    Deadline d;
    d.startAt(at(s, ns), 0);
    return d;
}

// The nanosecond difference may be negative and still adds up: from 10.9 s to 11.1 s is 1 - 0.8 =
// 0.2 s.
double secondsSince(const timespec& start)
{
    const timespec end = Deadline::now();
    return static_cast<double>(end.tv_sec - start.tv_sec) + static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
}

} // namespace

TEST(DeadlineTest, StartCarriesNanosecondsIntoSeconds)
{
    Deadline d;
    // 10.6 s + 1.5 s = 12.1 s, so the nanoseconds pass one second and must carry.
    d.startAt(at(10, 600000000), 1500);
    EXPECT_EQ(d.seconds(), 12);
    EXPECT_EQ(d.nanoseconds(), 100000000);

    d.startAt(at(10, 999999999), 1);
    EXPECT_EQ(d.seconds(), 11);
    EXPECT_EQ(d.nanoseconds(), 999999);
}

TEST(DeadlineTest, ExpiryIsInclusive)
{
    const Deadline d = deadlineAt(5, 500);
    EXPECT_FALSE(d.isExpiredAt(at(5, 499)));
    EXPECT_TRUE(d.isExpiredAt(at(5, 500)));
    EXPECT_TRUE(d.isExpiredAt(at(6, 0)));
    // The larger nanosecond part must not outweigh the earlier second.
    EXPECT_FALSE(d.isExpiredAt(at(4, 999999999)));
}

// The distance from now to the deadline, and the whole milliseconds expected for it.
struct RemainingCase {
    int64_t aheadS;
    int64_t aheadNs;
    uint32_t expectedMs;
};

class DeadlineRemainingMsTest : public ::testing::TestWithParam<RemainingCase> { };

TEST_P(DeadlineRemainingMsTest, RoundsAndSaturates)
{
    const RemainingCase c = GetParam();
    // "now" carries nanoseconds so the borrow across the second boundary is exercised.
    const timespec nowTime = at(1000, 700000000);
    // The sum is normalised to keep nanoseconds below one second. For 1 s and 999600000 ns the
    // deadline is 1002 s and 699600000 ns; its nanoseconds are below those of now, which forces
    // the borrow, and 1999.6 ms round to 2000.
    const Deadline shifted =
        deadlineAt(1000 + c.aheadS + (700000000 + c.aheadNs) / 1000000000, (700000000 + c.aheadNs) % 1000000000);
    EXPECT_EQ(shifted.remainingMsAt(nowTime), c.expectedMs);
}

// Half a millisecond rounds up: 400000 ns give 0 and 500000 ns give 1. The last three cases
// surround the 32-bit limit: 4294967294.4 ms still fit, while 4294967295.6 ms would round to
// 4294967296 and stay at the maximum instead of wrapping to 0.
INSTANTIATE_TEST_SUITE_P(Cases, DeadlineRemainingMsTest,
    ::testing::Values(RemainingCase{1, 999600000, 2000}, RemainingCase{0, 400000, 0}, RemainingCase{0, 500000, 1},
        RemainingCase{4294967, 294400000, 4294967294u}, RemainingCase{4294967, 295600000, 4294967295u},
        RemainingCase{5000000, 0, 4294967295u}));

TEST(DeadlineTest, PassedDeadlineHasNothingLeft)
{
    const Deadline d = deadlineAt(10, 0);
    const timespec later = at(12, 300000000);
    EXPECT_EQ(d.remainingMsAt(later), 0u);
    // Starting from 7 shows that the zeros are really written.
    timeval tv{7, 7};
    d.remainingTimevalAt(later, &tv);
    EXPECT_EQ(tv.tv_sec, 0);
    EXPECT_EQ(tv.tv_usec, 0);
    EXPECT_EQ(d.overdueMsAt(later), 2300u);
    // Before the deadline the overdue time is 0, not a wrapped negative number.
    EXPECT_EQ(d.overdueMsAt(at(9, 0)), 0u);
}

TEST(DeadlineTest, TimevalRoundsToMicrosecondsAndCarriesAWholeSecond)
{
    const timespec nowTime = at(100, 0);
    timeval tv{};
    // 1.9999996 s round up to 1000000 microseconds in the fraction, which must become a whole
    // second because tv_usec has to stay below 1000000.
    deadlineAt(101, 999999600).remainingTimevalAt(nowTime, &tv);
    EXPECT_EQ(tv.tv_sec, 2);
    EXPECT_EQ(tv.tv_usec, 0);

    deadlineAt(100, 1499).remainingTimevalAt(nowTime, &tv);
    EXPECT_EQ(tv.tv_sec, 0);
    EXPECT_EQ(tv.tv_usec, 1);

    deadlineAt(100, 0).remainingTimevalAt(nowTime, nullptr); // must not crash
}

TEST(DeadlineTest, ZeroDeadlineIsExpiredAtOnce)
{
    Deadline::selectClock();
    Deadline d;
    d.start(0);
    EXPECT_TRUE(d.isExpired());
    const timespec before = Deadline::now();
    d.waitUntil();
    EXPECT_LT(secondsSince(before), 0.05);
}

TEST(DeadlineTest, SignalsDoNotShortenSleeps)
{
    Deadline::selectClock();
    AlarmStorm storm(5000);

    timespec before = Deadline::now();
    sleepMs(200);
    // Only a lower bound is checked, with 5 ms of slack: an interrupted sleep would end early,
    // while a busy machine may lengthen any sleep.
    EXPECT_GE(secondsSince(before), 0.195);

    Deadline d;
    d.start(200);
    before = Deadline::now();
    d.waitUntil();
    EXPECT_GE(secondsSince(before), 0.195);
    EXPECT_TRUE(d.isExpired());
}

// The clock is chosen on first use. These run in a fresh process (a re-executed
// death test), so no master and no other test has chosen it before.
namespace {

// Exit status 0 when a deadline started now is open at once and expired after
// it has passed.
int deadlineWorksFromCold()
{
    Deadline d;
    d.start(20);
    // Read before the sleep, while the 20 ms are still running; the 40 ms sleep then goes well
    // past the end.
    const bool openAtFirst = !d.isExpired() && d.remainingMs() > 0;
    sleepMs(40);
    return openAtFirst && d.isExpired() && Deadline::now().tv_sec > 0 ? 0 : 1;
}

} // namespace

TEST(DeadlineTest, ExpiresWhenUsedBeforeAnyMaster)
{
    // The threadsafe style runs the test binary anew, whereas a plain fork would inherit a clock
    // already chosen by an earlier test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(deadlineWorksFromCold()), testing::ExitedWithCode(0), "");
}

TEST(DeadlineTest, ClockStartsFromManyThreadsAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            constexpr int Threads = 8;
            std::atomic<int> waiting{Threads};
            std::atomic<int> failures{0};
            std::vector<std::thread> threads;
            for (int i = 0; i < Threads; ++i) {
                threads.emplace_back([&] {
                    // All threads reach the clock's first use together.
                    --waiting;
                    // Spinning instead of blocking releases the threads as close together as
                    // possible once the count reaches zero.
                    while (waiting.load() > 0) { }
                    // Each thread adds 0 or 1, and the sum becomes the exit status, so a single
                    // failure is enough to fail the test.
                    failures += deadlineWorksFromCold();
                });
            }
            for (std::thread& t : threads)
                t.join();
            std::exit(failures.load());
        },
        testing::ExitedWithCode(0), "");
}
