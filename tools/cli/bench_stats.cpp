// SPDX-License-Identifier: MIT
#include "cli/bench_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/json_text.h"

namespace cli {

namespace {

using tools::JsonString;

// A figure with `decimals` places, as printf's %.*f writes it (the C
// locale's point: the CLI never sets another).
std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string JsonNumber(const std::optional<double>& value, int decimals) {
    return value ? Fixed(*value, decimals) : "null";
}

std::string Milliseconds(std::uint32_t ms) { return std::to_string(ms) + " ms"; }

}  // namespace

std::uint32_t NearestRank(const std::vector<std::uint32_t>& sorted, double percent) {
    if (sorted.empty()) return 0;
    const double rank = std::ceil(percent / 100.0 * static_cast<double>(sorted.size()));
    const std::size_t index = rank < 1 ? 0 : static_cast<std::size_t>(rank) - 1;
    return sorted[std::min(index, sorted.size() - 1)];
}

BenchSummary Summarize(const BenchTotals& totals) {
    BenchSummary summary;
    summary.answered = totals.answered;
    for (const auto& [status, count] : totals.failures) summary.failed += count;
    summary.requests = summary.answered + summary.failed;
    summary.seconds = totals.seconds;
    summary.rate = totals.seconds > 0 ? static_cast<double>(summary.requests) / totals.seconds : 0;
    summary.inFlight = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(totals.concurrency, 0)),
                                               summary.requests);
    if (!totals.latenciesMs.empty()) {
        std::vector<std::uint32_t> sorted = totals.latenciesMs;
        std::sort(sorted.begin(), sorted.end());
        summary.latency = BenchLatency{NearestRank(sorted, 50), NearestRank(sorted, 90), NearestRank(sorted, 99),
                                       sorted.back()};
        summary.roundTripMs = summary.latency->p50;
        const double cycleMs = static_cast<double>(totals.pauseMs) + *summary.roundTripMs;
        // A cycle of 0 ms (no pause, a round trip under a millisecond)
        // bounds nothing: no ideal rate.
        if (cycleMs > 0) summary.idealRate = static_cast<double>(summary.inFlight) * 1000.0 / cycleMs;
    }
    return summary;
}

std::string BenchText(const BenchTotals& totals, const BenchSummary& summary) {
    std::string text = "bench: " + totals.request + " to " + totals.target + ", concurrency " +
                       std::to_string(totals.concurrency) + ", close pause " + Milliseconds(totals.pauseMs) +
                       (totals.interrupted ? " (stopped by Ctrl-C)" : "") + "\n";
    text += "requests:  " + std::to_string(summary.requests) + " in " + Fixed(summary.seconds, 3) + " s, " +
            std::to_string(summary.answered) + " answered, " + std::to_string(summary.failed) + " failed\n";
    text += "rate:      " + Fixed(summary.rate, 1) + " requests/s\n";
    if (summary.idealRate) {
        text += "ideal:     " + Fixed(*summary.idealRate, 1) + " requests/s = " + std::to_string(summary.inFlight) +
                " in flight / (" + Milliseconds(totals.pauseMs) + " pause + " +
                Milliseconds(static_cast<std::uint32_t>(*summary.roundTripMs)) +
                " round trip, the median latency above the pause); reached " +
                Fixed(100.0 * summary.rate / *summary.idealRate, 1) + "%\n";
    } else {
        text += "ideal:     none (no answered request, or no pause and no measurable round trip)\n";
    }
    if (summary.latency) {
        const BenchLatency& l = *summary.latency;
        text += "latency above the pause (answered requests): p50 " + Milliseconds(l.p50) + ", p90 " +
                Milliseconds(l.p90) + ", p99 " + Milliseconds(l.p99) + ", max " + Milliseconds(l.max) + "\n";
    } else {
        text += "latency above the pause: none (no answered request)\n";
    }
    if (totals.failures.empty()) {
        text += "failures:  none\n";
    } else {
        text += "failures: ";
        const char* separator = " ";
        for (const auto& [status, count] : totals.failures) {
            // Appended piece by piece: GCC 12 at -O3 sees a false overlap in
            // a C string put in front of a temporary string.
            text += separator;
            text += std::to_string(count) + " " + status;
            separator = ", ";
        }
        text += "\n";
    }
    return text;
}

std::string BenchJson(const BenchTotals& totals, const BenchSummary& summary) {
    std::string json = "{\"request\":" + JsonString(totals.request) + ",\"target\":" + JsonString(totals.target) +
                       ",\"concurrency\":" + std::to_string(totals.concurrency) +
                       ",\"pause_ms\":" + std::to_string(totals.pauseMs) +
                       ",\"interrupted\":" + (totals.interrupted ? "true" : "false") +
                       ",\"requests\":" + std::to_string(summary.requests) +
                       ",\"answered\":" + std::to_string(summary.answered) +
                       ",\"failed\":" + std::to_string(summary.failed) + ",\"seconds\":" + Fixed(summary.seconds, 6) +
                       ",\"requests_per_second\":" + Fixed(summary.rate, 1) +
                       ",\"in_flight\":" + std::to_string(summary.inFlight) +
                       ",\"round_trip_ms\":" + JsonNumber(summary.roundTripMs, 0) +
                       ",\"ideal_requests_per_second\":" + JsonNumber(summary.idealRate, 1) + ",\"latency_ms\":";
    if (summary.latency) {
        const BenchLatency& l = *summary.latency;
        json += "{\"p50\":" + std::to_string(l.p50) + ",\"p90\":" + std::to_string(l.p90) +
                ",\"p99\":" + std::to_string(l.p99) + ",\"max\":" + std::to_string(l.max) + "}";
    } else {
        json += "null";
    }
    json += ",\"failures\":{";
    const char* separator = "";
    for (const auto& [status, count] : totals.failures) {
        json += separator;  // piece by piece, as in BenchText
        json += JsonString(status) + ":" + std::to_string(count);
        separator = ",";
    }
    return json + "}}\n";
}

std::string BenchProgress(double seconds, std::uint64_t done, std::size_t inFlight, std::uint64_t failed) {
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    return "bench: " + Fixed(seconds, 1) + " s, " + std::to_string(done) + " done, " + std::to_string(inFlight) +
           " in flight, " + Fixed(rate, 1) + " requests/s, " + std::to_string(failed) + " failed\n";
}

}  // namespace cli
