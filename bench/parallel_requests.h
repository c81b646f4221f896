/* SPDX-License-Identifier: MIT */
// N threads making requests at the same time.
#pragma once

#include <vector>

#include "request_calls.h"

namespace bench {

struct ParallelRun {
    std::vector<double> requestSeconds;  // wall time of every request
    double elapsedSeconds = 0;           // from the common start to the last reply
};

// Starts `threads` threads, releases them together, and lets each make
// `requestsEach` requests one after another through `client` (failures are
// counted by Request).
ParallelRun RunParallel(Client client, int threads, int requestsEach);

}  // namespace bench
