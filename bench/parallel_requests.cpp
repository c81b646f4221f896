// SPDX-License-Identifier: MIT
#include "parallel_requests.h"

#include <chrono>
#include <latch>
#include <thread>

namespace bench {

ParallelRun RunParallel(Client client, int threads, int requestsEach) {
    using Clock = std::chrono::steady_clock;
    std::vector<std::vector<double>> perThread(static_cast<std::size_t>(threads));
    std::latch ready(threads);
    std::latch go(1);
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(threads));
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            std::vector<double>& mine = perThread[static_cast<std::size_t>(t)];
            mine.reserve(static_cast<std::size_t>(requestsEach));
            ready.count_down();
            go.wait();
            for (int i = 0; i < requestsEach; ++i) {
                const Clock::time_point start = Clock::now();
                Request(client, i);
                mine.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            }
        });
    }
    // Thread creation is not part of the run: the clock starts once all wait.
    ready.wait();
    const Clock::time_point start = Clock::now();
    go.count_down();
    for (std::thread& worker : workers) worker.join();
    ParallelRun run;
    run.elapsedSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (const std::vector<double>& samples : perThread) {
        run.requestSeconds.insert(run.requestSeconds.end(), samples.begin(), samples.end());
    }
    return run;
}

}  // namespace bench
