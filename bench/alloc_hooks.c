/* SPDX-License-Identifier: MIT */
/* Counting front of the C library's allocator: same heap, same behaviour,
 * a few relaxed atomic adds per call. Definitions in the executable take the
 * place of the C library's for every caller, shared libraries included. */
#include <errno.h>
#include <malloc.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdint.h>

void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void __libc_free(void *block);
void *__libc_memalign(size_t alignment, size_t size);

void bench_malloc_totals(uint64_t *calls, uint64_t *bytes, int64_t *live);
void bench_heap_bytes(int64_t *live, int64_t *peak);
void bench_heap_peak_reset(void);

static _Atomic uint64_t malloc_calls; /* malloc, calloc and realloc calls */
static _Atomic uint64_t malloc_bytes; /* bytes they asked for */
static _Atomic int64_t live_blocks;   /* blocks handed out and not yet freed */
/* Usable bytes of the blocks held, and their highest since the last reset:
 * what the heap holds for its users, less its own headers. */
static _Atomic int64_t held_bytes;
static _Atomic int64_t peak_bytes;

void bench_malloc_totals(uint64_t *calls, uint64_t *bytes, int64_t *live) {
    *calls = atomic_load_explicit(&malloc_calls, memory_order_relaxed);
    *bytes = atomic_load_explicit(&malloc_bytes, memory_order_relaxed);
    *live = atomic_load_explicit(&live_blocks, memory_order_relaxed);
}

void bench_heap_bytes(int64_t *live, int64_t *peak) {
    *live = atomic_load_explicit(&held_bytes, memory_order_relaxed);
    *peak = atomic_load_explicit(&peak_bytes, memory_order_relaxed);
}

void bench_heap_peak_reset(void) {
    atomic_store_explicit(&peak_bytes, atomic_load_explicit(&held_bytes, memory_order_relaxed), memory_order_relaxed);
}

static void hold(int64_t bytes) {
    int64_t now = atomic_fetch_add_explicit(&held_bytes, bytes, memory_order_relaxed) + bytes;
    int64_t peak = atomic_load_explicit(&peak_bytes, memory_order_relaxed);
    while (now > peak &&
           !atomic_compare_exchange_weak_explicit(&peak_bytes, &peak, now, memory_order_relaxed, memory_order_relaxed)) {
    }
}

static void count(size_t size, int64_t blocks) {
    atomic_fetch_add_explicit(&malloc_calls, 1, memory_order_relaxed);
    atomic_fetch_add_explicit(&malloc_bytes, size, memory_order_relaxed);
    atomic_fetch_add_explicit(&live_blocks, blocks, memory_order_relaxed);
}

void *malloc(size_t size) {
    void *block = __libc_malloc(size);
    if (block) {
        count(size, 1);
        hold((int64_t)malloc_usable_size(block));
    }
    return block;
}

void *calloc(size_t count_, size_t size) {
    void *block = __libc_calloc(count_, size);
    if (block) {
        count(count_ * size, 1);
        hold((int64_t)malloc_usable_size(block));
    }
    return block;
}

/* realloc(NULL, n) is a new block and realloc(p, 0) frees p; otherwise the
 * block count stays. */
void *realloc(void *block, size_t size) {
    const int64_t before = block ? (int64_t)malloc_usable_size(block) : 0;
    void *moved = __libc_realloc(block, size);
    if (moved || size == 0) hold((moved ? (int64_t)malloc_usable_size(moved) : 0) - before);
    if (!block && moved) count(size, 1);
    else if (block && size == 0) atomic_fetch_sub_explicit(&live_blocks, 1, memory_order_relaxed);
    else if (moved) count(size, 0);
    return moved;
}

void free(void *block) {
    if (block) {
        atomic_fetch_sub_explicit(&live_blocks, 1, memory_order_relaxed);
        hold(-(int64_t)malloc_usable_size(block));
    }
    __libc_free(block);
}

/* The aligned ones are not counted as calls, but what they hold is, so that
 * their frees do not take the held bytes below the truth. */
void *memalign(size_t alignment, size_t size) {
    void *block = __libc_memalign(alignment, size);
    if (block) hold((int64_t)malloc_usable_size(block));
    return block;
}

void *aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void **out, size_t alignment, size_t size) {
    if (alignment < sizeof(void *) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void *block = memalign(alignment, size);
    if (!block) return ENOMEM;
    *out = block;
    return 0;
}
