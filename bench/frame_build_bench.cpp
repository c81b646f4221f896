// SPDX-License-Identifier: MIT
// Cost of building one request frame, as a request does it: a fresh message,
// one build. Reports time per build and heap allocations per build.
#include <benchmark/benchmark.h>

#include <string>

#include "alloc_counter.h"
#include "rovuzozivoze/message.h"

namespace {

// Runs `build` once per iteration and reports operator-new calls per build.
template <typename Build>
void MeasureBuilds(benchmark::State& state, Build build) {
    const bench_alloc_counts before = bench_alloc_snapshot();
    for (auto _ : state) {
        CSimMessage message;
        build(message);
        benchmark::DoNotOptimize(message.Frame().data());
        benchmark::ClobberMemory();
    }
    const bench_alloc_counts used = bench::Since(before);
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(used.news), benchmark::Counter::kAvgIterations);
    state.counters["bytes"] = benchmark::Counter(static_cast<double>(used.newBytes), benchmark::Counter::kAvgIterations);
}

// Remote request whose three texts add up to `state.range(0)` bytes.
void BM_BuildRemoteReq(benchmark::State& state) {
    const std::size_t total = static_cast<std::size_t>(state.range(0));
    const std::string text1(total / 3, 'a');
    const std::string text2(total / 3, 'b');
    const std::string text3(total - 2 * (total / 3), 'c');
    const std::string host;  // the default host, as most callers give
    MeasureBuilds(state, [&](CSimMessage& message) {
        if (!message.BuildRemoteReq(3, text1, host, text2, text3, 7, 9)) state.SkipWithError("refused");
    });
    state.SetLabel("body " + std::to_string(12 + total));
}
// Empty texts (body 12), a short request (body 26) and the largest body the
// 16-bit length allows (65,535).
BENCHMARK(BM_BuildRemoteReq)->Arg(0)->Arg(14)->Arg(65535 - 12);

void BM_BuildMultsTest(benchmark::State& state) {
    const std::string host;
    MeasureBuilds(state, [&](CSimMessage& message) { message.BuildMultsTest(host, 1, 2, 3, -1); });
    state.SetLabel("body 16");
}
BENCHMARK(BM_BuildMultsTest);

}  // namespace

BENCHMARK_MAIN();
