// SPDX-License-Identifier: MIT
// Cost of one remote request through the library against the hand-written
// baseline, and throughput with many threads. Runs inside the sandbox with
// its own peer; prints one row per figure (rows.h).
//
//   request_bench sequential PAIRS      CPU and wall time per request
//   request_bench callgrind PAIRS       requests to be counted by callgrind
//   request_bench concurrency N:S...    N threads making requests for S seconds
#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "parallel_requests.h"
#include "peer_process.h"
#include "request_calls.h"
#include "rows.h"
#include "stats.h"

namespace {

using bench::Client;
using bench::Row;

constexpr double kPausesSeconds = 0.2;  // the two 100 ms pauses of every request

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

[[noreturn]] void Usage() {
    std::fprintf(stderr, "usage: request_bench sequential PAIRS | callgrind PAIRS | concurrency N:S...\n");
    std::exit(2);
}

// Alternates the two clients, swapping who goes first each pair, so that a
// drift of the machine falls on both alike.
void Sequential(int pairs) {
    std::vector<double> cpu[2], wallAbove[2];
    for (int i = 0; i < pairs; ++i) {
        for (int k = 0; k < 2; ++k) {
            const int which = (i + k) % 2;
            const double cpuStart = ThreadCpuSeconds();
            const auto start = std::chrono::steady_clock::now();
            bench::Request(bench::kClients[which], i);
            const auto end = std::chrono::steady_clock::now();
            cpu[which].push_back(ThreadCpuSeconds() - cpuStart);
            wallAbove[which].push_back(std::chrono::duration<double>(end - start).count() - kPausesSeconds);
        }
    }
    Row("cpu_us_median", bench::Median(cpu[0]) * 1e6, bench::Median(cpu[1]) * 1e6);
    Row("wall_above_us_median", bench::Median(wallAbove[0]) * 1e6, bench::Median(wallAbove[1]) * 1e6);
    Row("wall_above_us_p90", bench::Percentile(wallAbove[0], 90) * 1e6, bench::Percentile(wallAbove[1], 90) * 1e6);
}

// Only bench_library_request, bench_baseline_request and bench_ext_request are counted (see
// scripts/bench); the rest of this process is not.
void Callgrind(int pairs) {
    for (int i = 0; i < pairs; ++i) {
        for (Client client : bench::kClients) bench::Request(client, i);
        bench::ExtRequest(i);
    }
}

// Each N runs library, baseline, baseline, library, so that a drift of the
// machine's load falls on both alike; a client's figures pool its two runs.
// One unmeasured run at the largest N first lets the process grow its
// allocator arenas and thread-stack cache, which would otherwise fall on
// whichever client ran first.
void Concurrency(int argc, char** argv) {
    bench::RaiseDescriptorLimit();
    std::vector<std::pair<int, double>> plans;
    for (int a = 0; a < argc; ++a) {
        int threads = 0;
        double seconds = 0;
        if (std::sscanf(argv[a], "%d:%lf", &threads, &seconds) != 2 || threads < 1 ||
            seconds <= bench::kSettleSeconds)
            Usage();
        plans.emplace_back(threads, seconds);
    }
    int most = 0;
    for (const auto& plan : plans) most = std::max(most, plan.first);
    for (Client client : bench::kClients) bench::RunParallel(client, most, 0);
    for (const auto& [threads, seconds] : plans) {
        std::vector<double> requestSeconds[2];
        double rates[2] = {0, 0};
        for (int which : {0, 1, 1, 0}) {
            const bench::ParallelRun run = bench::RunParallel(bench::kClients[which], threads, seconds);
            requestSeconds[which].insert(requestSeconds[which].end(), run.requestSeconds.begin(),
                                         run.requestSeconds.end());
            rates[which] += run.requestsPerSecond / 2;
        }
        const std::string n = std::to_string(threads);
        Row("throughput_" + n, rates[0], rates[1]);
        Row("median_ms_" + n, bench::Median(requestSeconds[0]) * 1e3, bench::Median(requestSeconds[1]) * 1e3);
        Row("p99_ms_" + n, bench::Percentile(requestSeconds[0], 99) * 1e3,
            bench::Percentile(requestSeconds[1], 99) * 1e3);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) Usage();
    // The pauses end on time instead of up to 50 us late (the default timer
    // slack), so that the time above them is the requests' own.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    bench::PeerProcess peer;
    bench::WarmUp();
    const char* mode = argv[1];
    if (std::strcmp(mode, "sequential") == 0) {
        Sequential(std::atoi(argv[2]));
    } else if (std::strcmp(mode, "callgrind") == 0) {
        Callgrind(std::atoi(argv[2]));
    } else if (std::strcmp(mode, "concurrency") == 0) {
        Concurrency(argc - 2, argv + 2);
    } else {
        Usage();
    }
    return bench::ExitStatus();
}
