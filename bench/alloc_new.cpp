// SPDX-License-Identifier: MIT
// Counting global operator new/delete, on top of the (counted) malloc.
#include <atomic>
#include <cstdlib>
#include <new>

#include "alloc_counter.h"

// Counts C++ allocations in two relaxed atomics on top of malloc, and joins them with the malloc
// totals in one snapshot.
extern "C" void bench_malloc_totals(std::uint64_t* calls, std::uint64_t* bytes, std::int64_t* live);

namespace {

std::atomic<std::uint64_t> g_news{0};
std::atomic<std::uint64_t> g_newBytes{0};

void* Allocate(std::size_t size) {
    // Counted before the malloc, so a request that ends in bad_alloc still counts here, while the
    // malloc hooks count successes only.
    g_news.fetch_add(1, std::memory_order_relaxed);
    g_newBytes.fetch_add(size, std::memory_order_relaxed);
    // A zero-size new must still yield a non-null pointer: it adds 0 to newBytes but 1 to
    // mallocBytes.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

}  // namespace

// The counters are loaded one by one, so allocations running meanwhile may show in some fields and
// not others.
extern "C" bench_alloc_counts bench_alloc_snapshot(void) {
    bench_alloc_counts counts{};
    bench_malloc_totals(&counts.mallocs, &counts.mallocBytes, &counts.liveBlocks);
    counts.news = g_news.load(std::memory_order_relaxed);
    counts.newBytes = g_newBytes.load(std::memory_order_relaxed);
    return counts;
}

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
// Turns the bad_alloc into null; leaving a noexcept function, it would terminate the process.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept try { return Allocate(size); } catch (...) {
    return nullptr;
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept try { return Allocate(size); } catch (...) {
    return nullptr;
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
