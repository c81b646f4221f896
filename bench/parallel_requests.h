/* SPDX-License-Identifier: MIT */
// N threads making requests at the same time, for a set time.
#pragma once

#include <vector>

#include "request_calls.h"

namespace bench {

// Requests that end in the first second are not measured: the threads start
// together, and their first requests queue for the cores all at once.
inline constexpr double kSettleSeconds = 1.0;

struct ParallelRun {
    // Wall time of every request that ended in the window (from
    // kSettleSeconds to the end of the run).
    std::vector<double> requestSeconds;
    // The sum of the threads' own rates in the window: each thread's
    // requests between its first and its last end there, over the time
    // between the two. Free of the run's edges, whatever the thread count.
    double requestsPerSecond = 0;
};

// Starts `threads` threads, releases them together, and lets each make
// requests one after another through `client` (failures are counted by
// Request) until `seconds` have passed since the common start; a request
// under way then is finished but not measured. With `seconds` below
// kSettleSeconds each thread makes one unmeasured request.
ParallelRun RunParallel(Client client, int threads, double seconds);

}  // namespace bench
