/* SPDX-License-Identifier: MIT */
// rovuzozivoze-cli bench: a load generator on the event-loop interface
// (rvz_multi_*). One thread and one handle keep a number of requests in
// flight, starting the next as each outcome is taken, then report the rate,
// the ideal rate for that concurrency, the latency above the close pause
// and the failures by status.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "cli/cli_arguments.h"

namespace cli {

inline constexpr int kBenchDefaultConcurrency = 100;
inline constexpr int kBenchMaxConcurrency = 100000;
inline constexpr std::uint32_t kBenchDefaultSeconds = 5;
inline constexpr int kBenchMaxPauseMs = 60000;

struct BenchRequest {
    // RemoteReq or TestSend, with the host, port, family, --timeout (the
    // limit of each request), the selector, texts, bytes or values.
    Request request;
    int concurrency = kBenchDefaultConcurrency;
    // At most one of the two; neither: kBenchDefaultSeconds.
    std::optional<std::uint32_t> durationMs;
    std::optional<int> requests;
    std::optional<int> pauseMs;  // the close pause; none: the library's
    bool json = false;
};

struct BenchParse {
    enum class Kind { Run, Help, Version, Usage } kind = Kind::Usage;
    BenchRequest bench;
    std::string error;  // one line, for Usage
};

// `args` are the arguments after "bench".
BenchParse ParseBenchArguments(std::span<const std::string> args);

// Parses and runs the bench command; the exit status: 0 every request
// answered, 1 any failed (or none could start), 2 a usage error, 130 stopped
// by Ctrl-C. `version` is the program's.
int RunBench(std::span<const std::string> args, const char* version);

extern const char kBenchUsage[];
// "bench --help", "help bench".
std::string BenchHelp();

}  // namespace cli
