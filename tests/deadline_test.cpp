// SPDX-License-Identifier: MIT
// The time-left arithmetic behind every resumed wait.
#include <gtest/gtest.h>

#include "rovuzozivoze/deadline.h"

namespace {

using namespace std::chrono;
using plat::Clock;
using plat::DeadlineAfterMs;
using plat::RemainingMs;

// Pins how a limit in milliseconds becomes a deadline and then the time left, using fixed time
// points instead of a running clock so the results are exact. Parts of a millisecond round up, so
// a wait is not cut short.
TEST(RemainingMs, CountsDownFromTheLimitAndNeverEndsEarly) {
    const Clock::time_point start{seconds(1000)};
    const Clock::time_point deadline = DeadlineAfterMs(2000, start);
    struct {
        Clock::duration elapsed;
        int left;
    } cases[] = {
        {nanoseconds(0), 2000},
        {milliseconds(1), 1999},
        {microseconds(1500), 1999},    // 1998.5 ms left rounds up
        {nanoseconds(1999999999), 1},  // a nanosecond left still waits
        {seconds(2), 0},
        {seconds(5), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RemainingMs(deadline, start + c.elapsed), c.left) << duration_cast<microseconds>(c.elapsed).count();
    }
}

TEST(RemainingMs, NegativeLimitWaitsForeverAndHugeLimitsClamp) {
    const Clock::time_point now{seconds(5)};
    // A negative limit must come back as -1, distinct from 0, which says the time is used up.
    EXPECT_EQ(RemainingMs(DeadlineAfterMs(-1, now), now), -1);
    EXPECT_EQ(RemainingMs(DeadlineAfterMs(0, now), now), 0);
    EXPECT_EQ(RemainingMs(DeadlineAfterMs(300000, now), now), 300000);
    // The limit is 1000 times INT_MAX, so the time left has to be capped to fit an int.
    EXPECT_EQ(RemainingMs(DeadlineAfterMs(INT_MAX * 1000LL, now), now), INT_MAX);
}

}  // namespace
