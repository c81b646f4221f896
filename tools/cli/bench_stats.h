/* SPDX-License-Identifier: MIT */
// What a bench run measured, and its report: the rate, the ideal rate for
// its concurrency, the latency above the close pause and the failures by
// status, in words or as one JSON object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// A percentile of `sorted` (ascending, not empty) by nearest rank: the
// smallest value with at least `percent` percent of the values at or below
// it. 0 for an empty vector.
std::uint32_t NearestRank(const std::vector<std::uint32_t>& sorted, double percent);

struct BenchLatency {
    std::uint32_t p50 = 0, p90 = 0, p99 = 0, max = 0;
};

struct BenchTotals {
    std::string request;      // "test-send 1 2 3 4", "remote-req 3"
    std::string target;       // "localhost", "127.0.0.1 port 47001"
    int concurrency = 0;      // requests kept in flight at once
    std::uint32_t pauseMs = 0;
    double seconds = 0;       // from the first start to the last outcome taken
    std::uint64_t answered = 0;
    std::map<std::string, std::uint64_t> failures;  // by status name
    // Each answered request's elapsed_ms minus the close pause.
    std::vector<std::uint32_t> latenciesMs;
    bool interrupted = false;  // Ctrl-C ended the run early
};

struct BenchSummary {
    std::uint64_t requests = 0, answered = 0, failed = 0;
    double seconds = 0;
    double rate = 0;  // outcomes per second
    // The requests that were in flight at once: the concurrency, or fewer
    // when the run had fewer requests.
    std::uint64_t inFlight = 0;
    // The median latency above the pause, taken as the round trip; none
    // without an answered request.
    std::optional<double> roundTripMs;
    // inFlight / (pause + round trip): the rate if every request took just
    // its pause and the round trip, one after another in each slot.
    std::optional<double> idealRate;
    std::optional<BenchLatency> latency;
};

// The summary of `totals` (whose latencies need not be sorted).
BenchSummary Summarize(const BenchTotals& totals);

// The report for a person: several lines, each ending in a newline.
std::string BenchText(const BenchTotals& totals, const BenchSummary& summary);
// The same as one JSON object on one line, ending in a newline.
std::string BenchJson(const BenchTotals& totals, const BenchSummary& summary);

// One progress line, while the run goes on: time so far, outcomes taken,
// requests in flight, the rate so far and the failures so far.
std::string BenchProgress(double seconds, std::uint64_t done, std::size_t inFlight, std::uint64_t failed);

}  // namespace cli
