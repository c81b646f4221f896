// SPDX-License-Identifier: MIT
// One deliberate fault per mode, for the sanitizer builds only: shows that
// with the options scripts/test sets, each kind of report fails the run
// (inside the sandbox, where the leak check has to work too).
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

volatile int g_index = 8;
void* volatile g_kept = nullptr;
int g_shared = 0;

// Both threads start bumping together, so that their accesses overlap even
// on a loaded machine; relaxed order, so the meeting orders nothing.
std::atomic<int> g_arrived{0};

void Bump() {
    g_arrived.fetch_add(1, std::memory_order_relaxed);
    while (g_arrived.load(std::memory_order_relaxed) < 2) {
    }
    for (int i = 0; i < 100000; ++i) ++g_shared;
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc == 2 ? argv[1] : "";
    if (std::strcmp(mode, "heap-overflow") == 0) {
        char* block = new char[8];
        std::memset(block, 1, static_cast<std::size_t>(g_index) + 1);  // one byte past the end
        std::printf("%d\n", block[0]);                                 // keeps the store alive
        delete[] block;
    } else if (std::strcmp(mode, "leak") == 0) {
        g_kept = std::malloc(64);
        g_kept = nullptr;
    } else if (std::strcmp(mode, "undefined") == 0) {
        volatile int big = INT_MAX;
        std::printf("%d\n", big + g_index);
    } else if (std::strcmp(mode, "race") == 0) {
        std::thread other(Bump);
        Bump();
        other.join();
    } else {
        std::fprintf(stderr, "usage: sanitizer_canary heap-overflow|leak|undefined|race\n");
        return 2;
    }
    std::puts("the fault went unreported");
    return 0;
}
