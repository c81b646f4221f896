// SPDX-License-Identifier: MIT
#include "request_calls.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "baseline_client.h"
#include "rovuzozivoze.h"
#include "rovuzozivoze_ext.h"

namespace {

// A short request to the default host, as most callers make it: nearly all
// of its cost is the services look-up and the name resolution.
constexpr int kSelector = 3;
constexpr const char* kText1 = "alpha";
constexpr const char* kHost = "";
constexpr const char* kText2 = "beta";
constexpr const char* kText3 = "gamma";
constexpr int kByte1 = 7;
constexpr int kByte2 = 9;

int g_expected = 0;
std::atomic<long> g_failures{0};

int CallLibrary() { return ZEPSimRemoteReq(kSelector, kText1, kHost, kText2, kText3, kByte1, kByte2); }

// The same request through the second interface with its defaults: the
// services entry, the default host, the same frame.
int CallExt() {
    rvz_outcome out;
    const rvz_status status = rvz_remote_request(nullptr, kSelector, kText1, 5, kText2, 4, kText3, 5, kByte1, kByte2, &out);
    return status == RVZ_ANSWERED ? out.value : -1;
}

int CallBaseline() { return BaselineRemoteReq(kSelector, kText1, kHost, kText2, kText3, kByte1, kByte2); }

}  // namespace

// The warm-up calls bypass these two, so a count limited to them (callgrind
// --toggle-collect) sees only the measured requests.
extern "C" __attribute__((noinline)) int bench_library_request(void) { return CallLibrary(); }

extern "C" __attribute__((noinline)) int bench_baseline_request(void) { return CallBaseline(); }

extern "C" __attribute__((noinline)) int bench_ext_request(void) { return CallExt(); }

namespace bench {

const char* Name(Client client) { return client == Client::Library ? "library" : "baseline"; }

bool Request(Client client, int round) {
    const std::size_t offset = static_cast<std::size_t>(round % kStackOffsets) * 128 + 16;
    char* pad = static_cast<char*>(__builtin_alloca(offset));
    asm volatile("" : : "r"(pad) : "memory");  // the pad stays: it moves the callee's frame
    const int result = client == Client::Library ? bench_library_request() : bench_baseline_request();
    if (result == g_expected) return true;
    g_failures.fetch_add(1, std::memory_order_relaxed);
    return false;
}

bool ExtRequest(int round) {
    const std::size_t offset = static_cast<std::size_t>(round % kStackOffsets) * 128 + 16;
    char* pad = static_cast<char*>(__builtin_alloca(offset));
    asm volatile("" : : "r"(pad) : "memory");
    if (bench_ext_request() == g_expected) return true;
    g_failures.fetch_add(1, std::memory_order_relaxed);
    return false;
}

int ExitStatus() {
    const long failures = g_failures.load();
    if (failures == 0) return 0;
    std::fprintf(stderr, "bench: %ld requests failed\n", failures);
    return 1;
}

void WarmUp() {
    const int library = CallLibrary();
    const int baseline = CallBaseline();
    const int ext = CallExt();
    if (library == -1 || library == 2 || library == 8 || library != baseline || ext != library) {
        std::fprintf(stderr, "bench: no proper answer (library %d, baseline %d, second interface %d)\n", library,
                     baseline, ext);
        std::exit(1);
    }
    g_expected = library;
}

}  // namespace bench
