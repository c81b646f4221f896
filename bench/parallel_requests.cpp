// SPDX-License-Identifier: MIT
#include "parallel_requests.h"

#include <chrono>
#include <latch>
#include <thread>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// One thread's results. Each worker writes only its own element and the main thread reads them
// after the joins, so no lock is needed.
struct ThreadSamples {
    std::vector<double> requestSeconds;  // those that ended in the window
    double firstEnd = 0, lastEnd = 0;    // seconds since the common start
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

ParallelRun RunParallel(Client client, int threads, double seconds) {
    std::vector<ThreadSamples> perThread(static_cast<std::size_t>(threads));
    std::latch ready(threads);
    std::latch go(1);
    Clock::time_point start;
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(threads));
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            ThreadSamples& mine = perThread[static_cast<std::size_t>(t)];
            ready.count_down();
            go.wait();
            for (int round = 0;; ++round) {
                const Clock::time_point begin = Clock::now();
                // Round 0 skips the time check, so each thread makes at least one request however
                // short the run.
                if (round > 0 && Seconds(begin - start) >= seconds) break;
                Request(client, round);
                const Clock::time_point end = Clock::now();
                const double endsAt = Seconds(end - start);
                // With seconds = 5, ends from 1.0 to 5.0 count; a request ending at 0.8 or 5.2 is
                // dropped, though one begun at 0.8 and ending at 1.1 counts in full.
                if (endsAt < kSettleSeconds || endsAt > seconds) continue;
                if (mine.requestSeconds.empty()) mine.firstEnd = endsAt;
                mine.lastEnd = endsAt;
                mine.requestSeconds.push_back(Seconds(end - begin));
            }
        });
    }
    // Thread creation is not part of the run: the clock starts once all wait.
    ready.wait();
    // Must be set before the count-down: the latch makes this plain variable visible to the
    // workers, which read it only after their wait.
    start = Clock::now();
    go.count_down();
    for (std::thread& worker : workers) worker.join();
    ParallelRun run;
    const double window = seconds - kSettleSeconds;
    for (const ThreadSamples& samples : perThread) {
        run.requestSeconds.insert(run.requestSeconds.end(), samples.requestSeconds.begin(), samples.requestSeconds.end());
        const std::size_t ends = samples.requestSeconds.size();
        if (ends >= 2 && samples.lastEnd > samples.firstEnd) {
            // The first end only opens the span: ends at 1.5, 2.0 and 2.5 are two requests in 1.0
            // s, a rate of 2.
            run.requestsPerSecond += static_cast<double>(ends - 1) / (samples.lastEnd - samples.firstEnd);
        } else if (window > 0) {
            // Fewer than two ends give no span, so the whole window divides: one end in 4 s adds
            // 0.25.
            run.requestsPerSecond += static_cast<double>(ends) / window;  // a thread starved in the window
        }
    }
    return run;
}

}  // namespace bench
