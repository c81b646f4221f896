// SPDX-License-Identifier: MIT
// The figures of bench's report from known latencies: the nearest-rank
// percentiles, the round trip taken for the ideal rate, the rate, and the
// failures in words and JSON.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/bench_stats.h"
#include "support/json_reader.h"

namespace {

struct RankCase {
    const char* name;
    std::vector<std::uint32_t> sorted;
    double percent;
    std::uint32_t expected;
};

class NearestRank : public ::testing::TestWithParam<RankCase> {};

TEST_P(NearestRank, PicksTheSmallestValueWithThatShareAtOrBelowIt) {
    const RankCase& c = GetParam();
    EXPECT_EQ(cli::NearestRank(c.sorted, c.percent), c.expected);
}

std::vector<std::uint32_t> OneToHundred() {
    std::vector<std::uint32_t> values;
    for (std::uint32_t v = 1; v <= 100; ++v) values.push_back(v);
    return values;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NearestRank,
    ::testing::Values(RankCase{"empty", {}, 50, 0}, RankCase{"one_value_p50", {7}, 50, 7},
                      RankCase{"one_value_p99", {7}, 99, 7}, RankCase{"two_values_p50", {1, 9}, 50, 1},
                      RankCase{"two_values_p90", {1, 9}, 90, 9}, RankCase{"hundred_p50", OneToHundred(), 50, 50},
                      RankCase{"hundred_p90", OneToHundred(), 90, 90}, RankCase{"hundred_p99", OneToHundred(), 99, 99},
                      RankCase{"hundred_p100", OneToHundred(), 100, 100},
                      RankCase{"ten_p99_is_the_last", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 99, 10},
                      RankCase{"ties", {3, 3, 3, 8}, 75, 3}),
    [](const auto& info) { return std::string(info.param.name); });

cli::BenchTotals Totals() {
    cli::BenchTotals totals;
    totals.request = "test-send 1 2 3 4";
    totals.target = "host \"q\"\t";
    totals.concurrency = 10;
    totals.pauseMs = 100;
    totals.seconds = 2.0;
    totals.answered = 4;
    totals.latenciesMs = {9, 1, 4, 2};  // in the order the outcomes came
    totals.failures = {{"refused", 3}, {"timed out", 1}};
    return totals;
}

TEST(BenchSummary, TakesTheMedianAsTheRoundTrip) {
    const cli::BenchSummary summary = cli::Summarize(Totals());
    EXPECT_EQ(summary.requests, 8u);
    EXPECT_EQ(summary.failed, 4u);
    EXPECT_DOUBLE_EQ(summary.rate, 4.0);
    EXPECT_EQ(summary.inFlight, 8u);  // fewer requests than the concurrency
    ASSERT_TRUE(summary.latency);
    EXPECT_EQ(summary.latency->p50, 2u);
    EXPECT_EQ(summary.latency->p90, 9u);
    EXPECT_EQ(summary.latency->max, 9u);
    ASSERT_TRUE(summary.roundTripMs);
    EXPECT_EQ(*summary.roundTripMs, 2.0);
    ASSERT_TRUE(summary.idealRate);
    EXPECT_DOUBLE_EQ(*summary.idealRate, 8 * 1000.0 / 102.0);
}

TEST(BenchSummary, HasNoIdealRateWithoutAnAnswer) {
    cli::BenchTotals totals = Totals();
    totals.answered = 0;
    totals.latenciesMs.clear();
    const cli::BenchSummary summary = cli::Summarize(totals);
    EXPECT_FALSE(summary.latency);
    EXPECT_FALSE(summary.idealRate);
    const std::string text = cli::BenchText(totals, summary);
    EXPECT_NE(text.find("\nideal:     none"), std::string::npos) << text;
    EXPECT_NE(text.find("\nfailures:  3 refused, 1 timed out\n"), std::string::npos) << text;
}

TEST(BenchJson, IsOneObjectWithEveryFigure) {
    const cli::BenchTotals totals = Totals();
    const std::string json = cli::BenchJson(totals, cli::Summarize(totals));
    ASSERT_EQ(json.back(), '\n');
    const tool_testing::JsonValue parsed = tool_testing::ParseJson(json);
    const tool_testing::JsonObject& report = parsed.Object();
    EXPECT_EQ(report.at("target").String(), "host \"q\"\t");  // escaped and read back
    EXPECT_EQ(report.at("requests").Number(), 8);
    EXPECT_EQ(report.at("requests_per_second").Number(), 4);
    EXPECT_EQ(report.at("round_trip_ms").Number(), 2);
    EXPECT_NEAR(report.at("ideal_requests_per_second").Number(), 78.4, 0.05);
    EXPECT_EQ(report.at("latency_ms").Object().at("p99").Number(), 9);
    EXPECT_EQ(report.at("failures").Object().at("timed out").Number(), 1);
    EXPECT_EQ(report.at("failures").Object().size(), 2u);
}

}  // namespace
