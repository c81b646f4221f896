/* SPDX-License-Identifier: MIT */
// Time arithmetic for resumable waits: kept pure (it takes "now") so that the
// resume-after-signal logic can be tested without a clock.
#pragma once

#include <chrono>
#include <climits>

namespace plat {

using Clock = std::chrono::steady_clock;

// Deadline for a wait of `limitMs` milliseconds starting at `now`; negative:
// no limit. Saturates instead of overflowing the clock.
inline Clock::time_point DeadlineAfterMs(long long limitMs, Clock::time_point now) {
    if (limitMs < 0) return Clock::time_point::max();
    const auto left = Clock::time_point::max() - now;
    const auto wanted = std::chrono::milliseconds(limitMs);
    if (wanted >= left) return Clock::time_point::max();
    return now + std::chrono::duration_cast<Clock::duration>(wanted);
}

// The earlier of two deadlines.
inline Clock::time_point Earlier(Clock::time_point a, Clock::time_point b) { return a < b ? a : b; }

// Milliseconds left until `deadline` as seen at `now`, for poll(): rounded up
// so a resumed wait never ends before its limit, 0 once the deadline has
// passed, -1 (wait forever) for the no-limit deadline, and at most INT_MAX.
inline int RemainingMs(Clock::time_point deadline, Clock::time_point now) {
    if (deadline == Clock::time_point::max()) return -1;
    if (deadline <= now) return 0;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

}  // namespace plat
