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
}

namespace bench {

inline bench_alloc_counts operator-(const bench_alloc_counts& a, const bench_alloc_counts& b) {
    return {a.mallocs - b.mallocs, a.mallocBytes - b.mallocBytes, a.news - b.news, a.newBytes - b.newBytes,
            a.liveBlocks - b.liveBlocks};
}

}  // namespace bench
