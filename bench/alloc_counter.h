/* SPDX-License-Identifier: MIT */
// Heap allocation counts of this process, for the benchmarks that report
// allocations: alloc_hooks.c replaces malloc, calloc and realloc (which all
// heap users reach, C library included), alloc_new.cpp replaces the global
// operator new (which only C++ code reaches) on top of malloc.
#pragma once

#include <cstdint>

extern "C" {
struct bench_alloc_counts {
    std::uint64_t mallocs;     // malloc, calloc and realloc calls
    std::uint64_t mallocBytes; // bytes they asked for
    std::uint64_t news;        // operator new calls (also counted as mallocs)
    std::uint64_t newBytes;
    std::int64_t liveBlocks;   // malloc'd blocks not yet freed
};
bench_alloc_counts bench_alloc_snapshot(void);
// Usable bytes of the heap blocks held now, and the most held at once since
// bench_heap_peak_reset (which starts it from now).
void bench_heap_bytes(std::int64_t* live, std::int64_t* peak);
void bench_heap_peak_reset(void);
}

namespace bench {

// What was allocated since `before` was taken.
inline bench_alloc_counts Since(const bench_alloc_counts& before) {
    const bench_alloc_counts now = bench_alloc_snapshot();
    return {now.mallocs - before.mallocs, now.mallocBytes - before.mallocBytes, now.news - before.news,
            now.newBytes - before.newBytes, now.liveBlocks - before.liveBlocks};
}

}  // namespace bench
