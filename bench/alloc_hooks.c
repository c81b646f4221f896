/* SPDX-License-Identifier: MIT */
/* Counting front of the C library's allocator: same heap, same behaviour,
 * a few relaxed atomic adds per call. Definitions in the executable take the
 * place of the C library's for every caller, shared libraries included. */
#include <stdatomic.h>
#include <stddef.h>
#include <stdint.h>

void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void __libc_free(void *block);

void bench_malloc_totals(uint64_t *calls, uint64_t *bytes, int64_t *live);

static _Atomic uint64_t malloc_calls; /* malloc, calloc and realloc calls */
static _Atomic uint64_t malloc_bytes; /* bytes they asked for */
static _Atomic int64_t live_blocks;   /* blocks handed out and not yet freed */

void bench_malloc_totals(uint64_t *calls, uint64_t *bytes, int64_t *live) {
    *calls = atomic_load_explicit(&malloc_calls, memory_order_relaxed);
    *bytes = atomic_load_explicit(&malloc_bytes, memory_order_relaxed);
    *live = atomic_load_explicit(&live_blocks, memory_order_relaxed);
}

static void count(size_t size, int64_t blocks) {
    atomic_fetch_add_explicit(&malloc_calls, 1, memory_order_relaxed);
    atomic_fetch_add_explicit(&malloc_bytes, size, memory_order_relaxed);
    atomic_fetch_add_explicit(&live_blocks, blocks, memory_order_relaxed);
}

void *malloc(size_t size) {
    void *block = __libc_malloc(size);
    if (block) count(size, 1);
    return block;
}

void *calloc(size_t count_, size_t size) {
    void *block = __libc_calloc(count_, size);
    if (block) count(count_ * size, 1);
    return block;
}

/* realloc(NULL, n) is a new block and realloc(p, 0) frees p; otherwise the
 * block count stays. */
void *realloc(void *block, size_t size) {
    void *moved = __libc_realloc(block, size);
    if (!block && moved) count(size, 1);
    else if (block && size == 0) atomic_fetch_sub_explicit(&live_blocks, 1, memory_order_relaxed);
    else if (moved) count(size, 0);
    return moved;
}

void free(void *block) {
    if (block) atomic_fetch_sub_explicit(&live_blocks, 1, memory_order_relaxed);
    __libc_free(block);
}
