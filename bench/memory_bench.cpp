// SPDX-License-Identifier: MIT
// Heap use of one remote request through the library against the baseline,
// and the resident size of a process making many requests. Runs inside the
// sandbox with its own peer; prints one row per figure (rows.h), the
// resident figures as "figure <TAB> client <TAB> value".
//
//   memory_bench allocations PAIRS              allocations per request
//   memory_bench resident CLIENT TOTAL THREADS  resident size while TOTAL
//                                               requests run on THREADS threads
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "alloc_counter.h"
#include "peer_process.h"
#include "request_calls.h"
#include "rows.h"

namespace {

using bench::Client;
using bench::Row;

constexpr long kSampleEvery = 250;   // requests between two resident-size samples
constexpr long kFirstReport = 1000;  // the sample that growth is measured from

[[noreturn]] void Usage() {
    std::fprintf(stderr,
                 "usage: memory_bench allocations PAIRS | resident library|baseline TOTAL THREADS\n");
    std::exit(2);
}

// Averages over the pairs: a request's allocations do not depend on timing,
// so any spread would show as a fraction.
void Allocations(int pairs) {
    bench_alloc_counts total[2] = {};
    for (int i = 0; i < pairs; ++i) {
        for (int which = 0; which < 2; ++which) {
            const bench_alloc_counts before = bench_alloc_snapshot();
            bench::Request(bench::kClients[which], i);
            const bench_alloc_counts used = bench::Since(before);
            total[which].mallocs += used.mallocs;
            total[which].mallocBytes += used.mallocBytes;
            total[which].news += used.news;
            total[which].newBytes += used.newBytes;
            total[which].liveBlocks += used.liveBlocks;
        }
    }
    const double n = pairs;
    Row("allocs_all", total[0].mallocs / n, total[1].mallocs / n);
    Row("bytes_all", total[0].mallocBytes / n, total[1].mallocBytes / n);
    Row("live_blocks", total[0].liveBlocks / n, total[1].liveBlocks / n);
    Row("allocs_new", total[0].news / n, total[1].news / n);
    Row("bytes_new", total[0].newBytes / n, total[1].newBytes / n);
}

// Resident size from the page tables (smaps_rollup): exact, where the
// statm and status figures are per-CPU approximations that can be off by
// megabytes on a many-core machine.
long ResidentKiB() {
    FILE* rollup = std::fopen("/proc/self/smaps_rollup", "r");
    if (rollup == nullptr) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, rollup) != nullptr) {
        if (std::sscanf(line, "Rss: %ld kB", &kib) == 1) break;
    }
    std::fclose(rollup);
    return kib;
}

// A pool of threads takes requests from a common count; the main thread
// samples the resident size each time another kSampleEvery have finished.
// The peak is the highest sample, taken while all threads still live.
void Resident(Client client, long total, int threads) {
    bench::RaiseDescriptorLimit();
    std::atomic<long> next{0}, done{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            while (next.fetch_add(1) < total) {
                bench::Request(client);
                done.fetch_add(1);
            }
        });
    }
    const char* name = bench::Name(client);
    long peak = 0;
    for (long mark = kSampleEvery; mark <= total; mark += kSampleEvery) {
        while (done.load() < mark) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const long kib = ResidentKiB();
        peak = kib > peak ? kib : peak;
        if (mark == kFirstReport || mark == total) std::printf("resident_kib_after_%ld\t%s\t%ld\n", mark, name, kib);
    }
    for (std::thread& worker : pool) worker.join();
    std::printf("peak_resident_kib\t%s\t%ld\n", name, peak);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) Usage();
    bench::PeerProcess peer;
    bench::WarmUp();
    if (std::strcmp(argv[1], "allocations") == 0) {
        Allocations(std::atoi(argv[2]));
    } else if (std::strcmp(argv[1], "resident") == 0 && argc == 5) {
        const Client client = std::strcmp(argv[2], "library") == 0 ? Client::Library : Client::Baseline;
        Resident(client, std::atol(argv[3]), std::atoi(argv[4]));
    } else {
        Usage();
    }
    return bench::ExitStatus();
}
