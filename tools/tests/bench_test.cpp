// SPDX-License-Identifier: MIT
// rovuzozivoze-cli bench: the counts it reports against the stand-in
// service (answers, failures by status), its report as JSON and in words,
// the number of requests that reach the service, and its usage errors.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/json_reader.h"
#include "support/server_process.h"

namespace {

using tool_testing::JsonObject;
using tool_testing::JsonValue;
using tool_testing::RunCli;
using tool_testing::ServerProcess;

// The request lines the service has logged, once there are `count` of them
// (or what there is after 10 s): a sign that the requests arrived.
std::size_t LoggedRequests(ServerProcess& server, std::size_t count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (true) {
        std::size_t logged = 0;
        for (const std::string& line : server.Lines()) logged += line.find(" type=") != std::string::npos ? 1 : 0;
        if (logged >= count || std::chrono::steady_clock::now() >= end) return logged;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

struct BenchCase {
    const char* name;
    // The service's options; none: nothing listens on the port.
    std::optional<std::vector<std::string>> service;
    std::vector<std::string> args;  // after "bench"; --port, --host and --json are added
    int exitStatus;
    // The requests made; none: at least in_flight (a --duration run).
    std::optional<std::uint64_t> requests;
    std::uint64_t inFlight;
    // Failures by status name; empty: every request answered.
    const char* failedStatus;
    std::uint32_t pauseMs;
    bool reaches = true;  // whether the requests reach the service at all
};

class Bench : public ::testing::TestWithParam<BenchCase> {};

TEST_P(Bench, CountsEachOutcomeAndReportsThemAsJson) {
    const BenchCase& c = GetParam();
    std::optional<ServerProcess> server;
    if (c.service) server.emplace(*c.service);
    std::vector<std::string> args{"bench"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // With nothing listening, the services entry's port, where nothing is.
    if (server) args.insert(args.end(), {"--port", std::to_string(server->Port())});
    args.insert(args.end(), {"--host", "127.0.0.1", "--json"});

    const tool_testing::ProcessResult run = RunCli(args);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(tool_testing::SplitLines(run.out).size(), 1u) << run.out;
    JsonValue parsed;
    ASSERT_NO_THROW(parsed = tool_testing::ParseJson(run.out)) << run.out;
    ASSERT_TRUE(parsed.IsObject()) << run.out;
    const JsonObject& report = parsed.Object();
    for (const char* key : {"request", "target", "concurrency", "pause_ms", "interrupted", "requests", "answered",
                            "failed", "seconds", "requests_per_second", "in_flight", "round_trip_ms",
                            "ideal_requests_per_second", "latency_ms", "failures"}) {
        EXPECT_EQ(report.count(key), 1u) << key << "\n" << run.out;
    }
    ASSERT_EQ(report.size(), 15u) << run.out;

    const auto requests = static_cast<std::uint64_t>(report.at("requests").Number());
    if (c.requests) {
        EXPECT_EQ(requests, *c.requests);
    } else {
        EXPECT_GE(requests, c.inFlight);
    }
    EXPECT_EQ(report.at("in_flight").Number(), c.inFlight);
    EXPECT_EQ(report.at("pause_ms").Number(), c.pauseMs);
    EXPECT_FALSE(report.at("interrupted").Bool());
    EXPECT_EQ(report.at("answered").Number() + report.at("failed").Number(), requests);
    EXPECT_GE(report.at("seconds").Number(), 0);

    std::map<std::string, std::uint64_t> failures;
    for (const auto& [status, count] : report.at("failures").Object()) {
        failures[status] = static_cast<std::uint64_t>(count.Number());
    }
    if (*c.failedStatus == '\0') {
        EXPECT_EQ(report.at("answered").Number(), requests);
        EXPECT_TRUE(failures.empty()) << run.out;
        // Every answer has a latency, and the percentiles are in order.
        const JsonObject& latency = report.at("latency_ms").Object();
        EXPECT_LE(latency.at("p50").Number(), latency.at("p90").Number());
        EXPECT_LE(latency.at("p90").Number(), latency.at("p99").Number());
        EXPECT_LE(latency.at("p99").Number(), latency.at("max").Number());
        EXPECT_EQ(report.at("round_trip_ms").Number(), latency.at("p50").Number());
        // in flight / (pause + round trip), as the report says it is made.
        const double cycleMs = c.pauseMs + report.at("round_trip_ms").Number();
        if (cycleMs > 0) {
            EXPECT_NEAR(report.at("ideal_requests_per_second").Number(), c.inFlight * 1000.0 / cycleMs, 0.05);
        }
    } else {
        EXPECT_EQ(report.at("answered").Number(), 0);
        EXPECT_EQ(failures, (std::map<std::string, std::uint64_t>{{c.failedStatus, requests}})) << run.out;
        EXPECT_TRUE(report.at("latency_ms").IsNull());
        EXPECT_TRUE(report.at("ideal_requests_per_second").IsNull());
    }
    // Each request counted reached the service once. The service logs a
    // request before it replies, so by now every one is on its way.
    if (server) {
        const std::uint64_t reached = c.reaches ? requests : 0;
        EXPECT_EQ(LoggedRequests(*server, reached), reached);
    }
}

const std::vector<std::string> kTestSend{"test-send", "1", "2", "3", "-5"};

std::vector<std::string> With(std::vector<std::string> request, const std::vector<std::string>& more) {
    request.insert(request.end(), more.begin(), more.end());
    return request;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Bench,
    ::testing::Values(
        BenchCase{"test_send_answered", std::vector<std::string>{},
                  With(kTestSend, {"--requests", "60", "--concurrency", "12"}), 0, 60, 12, "", 100},
        BenchCase{"remote_req_answered", std::vector<std::string>{"--value", "7"},
                  {"remote-req", "3", "--text1", "ab", "--text3", "xyz", "--byte1", "1", "--requests", "25",
                   "--concurrency", "5", "--pause", "20"},
                  0, 25, 5, "", 20},
        // A refusal by the service is still its answer.
        BenchCase{"test_send_refused_by_the_service", std::vector<std::string>{"--refuse"},
                  With(kTestSend, {"--requests", "10", "--pause", "0"}), 0, 10, 10, "", 0},
        // Fewer requests than the concurrency: only they are in flight.
        BenchCase{"fewer_requests_than_the_concurrency", std::vector<std::string>{},
                  With(kTestSend, {"--requests", "3"}), 0, 3, 3, "", 100},
        BenchCase{"for_a_duration", std::vector<std::string>{},
                  With(kTestSend, {"--duration", "0.3", "--concurrency", "4", "--pause", "10"}), 0, std::nullopt, 4,
                  "", 10},
        BenchCase{"nothing_listening", std::nullopt, With(kTestSend, {"--requests", "30", "--concurrency", "8"}), 1,
                  30, 8, "refused", 100},
        BenchCase{"service_closes", std::vector<std::string>{"--fault", "close"},
                  {"remote-req", "2", "--requests", "16", "--concurrency", "4", "--pause", "0"}, 1, 16, 4, "closed",
                  0},
        BenchCase{"bad_selector_is_an_outcome", std::vector<std::string>{},
                  {"remote-req", "9", "--requests", "5", "--concurrency", "2"}, 1, 5, 2, "bad argument", 100, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The report in words: the same counts, the ideal rate's reckoning, and the
// failures by status.
struct TextCase {
    const char* name;
    std::optional<std::vector<std::string>> service;
    std::vector<std::string> args;
    int exitStatus;
    std::vector<const char*> lines;  // the start of each line, in order
};

class BenchText : public ::testing::TestWithParam<TextCase> {};

TEST_P(BenchText, ReportsInWords) {
    const TextCase& c = GetParam();
    std::optional<ServerProcess> server;
    if (c.service) server.emplace(*c.service);
    std::vector<std::string> args{"bench"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (server) args.insert(args.end(), {"--port", std::to_string(server->Port())});
    const tool_testing::ProcessResult run = RunCli(args);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
    // stdout is no terminal here: no progress lines, only the report.
    const std::vector<std::string> lines = tool_testing::SplitLines(run.out);
    ASSERT_EQ(lines.size(), c.lines.size()) << run.out;
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(c.lines[i], 0), 0u) << lines[i];
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BenchText,
    ::testing::Values(
        TextCase{"answered",
                 std::vector<std::string>{},
                 {"test-send", "1", "2", "3", "4", "--requests", "20", "--concurrency", "10", "--host", "127.0.0.1"},
                 0,
                 {"bench: test-send 1 2 3 4 to 127.0.0.1 port ", "requests:  20 in ", "rate:      ",
                  "ideal:     ", "latency above the pause (answered requests): p50 ", "failures:  none"}},
        TextCase{"refused",
                 std::nullopt,
                 {"remote-req", "4", "--requests", "6", "--concurrency", "3", "--pause", "0", "--host", "127.0.0.1"},
                 1,
                 {"bench: remote-req 4 to 127.0.0.1 (the services entry's port), concurrency 3, close pause 0 ms",
                  "requests:  6 in ", "rate:      ", "ideal:     none", "latency above the pause: none",
                  "failures:  6 refused"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A usage error: exit status 2, the reason and the usage on stderr, nothing
// on stdout, and no request (nothing listens, so one would show as a report).
struct UsageCase {
    const char* name;
    std::vector<std::string> args;  // after "bench"
    const char* reason;             // the first line of stderr
};

class BenchUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(BenchUsage, ExitsWithStatus2) {
    const UsageCase& c = GetParam();
    std::vector<std::string> args{"bench"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const tool_testing::ProcessResult run = RunCli(args);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.out, "");
    const std::vector<std::string> lines = tool_testing::SplitLines(run.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), std::string("rovuzozivoze-cli: bench: ") + c.reason);
    EXPECT_NE(run.err.find("usage: rovuzozivoze-cli bench "), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BenchUsage,
    ::testing::Values(
        UsageCase{"no_request", {}, "needs the request: remote-req SELECTOR or test-send V1 V2 V3 V4"},
        UsageCase{"only_options", {"--requests", "5"}, "needs the request: remote-req SELECTOR or test-send V1 V2 V3 V4"},
        UsageCase{"mistyped_request", {"test-sned", "1", "2", "3", "4"},
                  "unknown request 'test-sned' (did you mean 'test-send'?); the request is remote-req or test-send"},
        UsageCase{"diagnose_is_no_request", {"diagnose"},
                  "unknown request 'diagnose'; the request is remote-req or test-send"},
        UsageCase{"too_few_values", {"test-send", "1", "2"}, "test-send needs V1 V2 V3 V4 (2 of 4 given)"},
        UsageCase{"too_many_values", {"remote-req", "1", "2"}, "unexpected argument '2'"},
        UsageCase{"selector_not_a_number", {"remote-req", "x"}, "SELECTOR: 'x' is not a number"},
        UsageCase{"text_of_a_test_send", {"test-send", "1", "2", "3", "4", "--text1", "a"},
                  "--text1 belongs to a remote request, not to test-send"},
        UsageCase{"duration_and_requests", {"test-send", "1", "2", "3", "4", "--duration", "1", "--requests", "5"},
                  "--duration and --requests exclude each other"},
        UsageCase{"duration_zero", {"test-send", "1", "2", "3", "4", "--duration", "0"},
                  "--duration: '0' is outside 0.001..86400"},
        UsageCase{"duration_not_a_number", {"test-send", "1", "2", "3", "4", "--duration", "1s"},
                  "--duration: '1s' is not a number of seconds"},
        UsageCase{"duration_above_a_day", {"test-send", "1", "2", "3", "4", "--duration", "86400.001"},
                  "--duration: '86400.001' is outside 0.001..86400"},
        UsageCase{"timeout_zero", {"test-send", "1", "2", "3", "4", "--timeout", "0"},
                  "--timeout: '0' is outside 0.001..86400"},
        UsageCase{"concurrency_zero", {"test-send", "1", "2", "3", "4", "--concurrency", "0"},
                  "--concurrency: '0' is outside 1..100000"},
        UsageCase{"requests_zero", {"test-send", "1", "2", "3", "4", "--requests", "0"},
                  "--requests: '0' is outside 1..2147483647"},
        UsageCase{"pause_negative", {"test-send", "1", "2", "3", "4", "--pause", "-1"},
                  "--pause: '-1' is outside 0..60000"},
        UsageCase{"both_families", {"test-send", "1", "2", "3", "4", "-4", "-6"}, "-4 and -6 exclude each other"},
        UsageCase{"unknown_option", {"test-send", "1", "2", "3", "4", "--concurency", "5"},
                  "unknown option '--concurency' (did you mean '--concurrency'?)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Ctrl-C (SIGINT) once every request in flight has reached a service that
// never answers: nothing more is started, those in flight end cancelled,
// and the report covers them, with exit status 130.
TEST(BenchInterrupt, StopsAndReportsWhatEnded) {
    ServerProcess server({"--fault", "silent"});
    const tool_testing::ProcessResult run = tool_testing::RunCli(
        {"bench", "test-send", "1", "2", "3", "4", "--concurrency", "5", "--duration", "600", "--port",
         std::to_string(server.Port()), "--json"},
        [&server](pid_t pid) {
            if (LoggedRequests(server, 5) == 5) kill(pid, SIGINT);
        });
    EXPECT_EQ(run.exitStatus, 130) << run.err;
    JsonValue parsed;
    ASSERT_NO_THROW(parsed = tool_testing::ParseJson(run.out)) << run.out;
    const JsonObject& report = parsed.Object();
    EXPECT_TRUE(report.at("interrupted").Bool());
    EXPECT_EQ(report.at("requests").Number(), 5);
    EXPECT_EQ(report.at("answered").Number(), 0);
    ASSERT_EQ(report.at("failures").Object().size(), 1u) << run.out;
    EXPECT_EQ(report.at("failures").Object().at("cancelled").Number(), 5);
}

// bench --help and help bench give the command's own help, exit 0.
TEST(BenchHelp, ExplainsTheCommand) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"bench", "--help"}, std::vector<std::string>{"help", "bench"}}) {
        const tool_testing::ProcessResult run = RunCli(args);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.out.rfind("usage: rovuzozivoze-cli bench remote-req SELECTOR", 0), 0u) << run.out;
        for (const char* option : {"\n--concurrency N", "\n--duration SECONDS", "\n--requests N", "\n--pause MS",
                                   "\n--json", "\nexit status: "}) {
            EXPECT_NE(run.out.find(option), std::string::npos) << option;
        }
    }
}

}  // namespace
