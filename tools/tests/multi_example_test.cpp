// SPDX-License-Identifier: MIT
// examples/c/multi_requests.c, built against the second interface's shared
// library as a user builds it: each of its requests ends with one outcome,
// given back with its own number, against a service that accepts, one that
// refuses and nothing listening.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/server_process.h"

namespace {

using tool_testing::ServerProcess;

struct ExampleCase {
    const char* name;
    std::optional<std::vector<std::string>> service;  // none: nothing listens
    int count;
    const char* outcome;  // what follows "request N: " on each outcome's line
    int exitStatus;
    const char* last;     // the last line
};

class MultiExample : public ::testing::TestWithParam<ExampleCase> {};

TEST_P(MultiExample, PrintsOneOutcomePerRequest) {
    const ExampleCase& c = GetParam();
    std::optional<ServerProcess> server;
    if (c.service) server.emplace(*c.service);
    std::vector<std::string> argv{MULTI_REQUESTS_PATH, "-n", std::to_string(c.count), "127.0.0.1"};
    // Nothing listening: the services entry's port, where nothing is.
    if (server) argv.insert(argv.end(), {"-p", std::to_string(server->Port())});
    const tool_testing::ProcessResult run = tool_testing::RunProcess(argv);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
    EXPECT_EQ(run.err, "");

    const std::vector<std::string> lines = tool_testing::SplitLines(run.out);
    ASSERT_EQ(lines.size(), 2u * c.count + 1) << run.out;
    std::set<int> numbers;
    for (int i = 0; i < c.count; ++i) {
        const std::string& line = lines[2 * i];
        ASSERT_EQ(line.rfind("request ", 0), 0u) << line;
        const std::size_t colon = line.find(": ");
        ASSERT_NE(colon, std::string::npos) << line;
        numbers.insert(std::stoi(line.substr(8, colon - 8)));
        EXPECT_EQ(line.substr(colon + 2, std::string(c.outcome).size()), c.outcome) << line;
        EXPECT_EQ(lines[2 * i + 1].rfind("  ", 0), 0u) << lines[2 * i + 1];  // the library's sentence
    }
    // Every request's own number came back with its outcome, once.
    EXPECT_EQ(numbers.size(), static_cast<std::size_t>(c.count));
    EXPECT_EQ(*numbers.begin(), 0);
    EXPECT_EQ(*numbers.rbegin(), c.count - 1);
    EXPECT_EQ(lines.back(), c.last);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MultiExample,
    ::testing::Values(
        ExampleCase{"accepted", std::vector<std::string>{}, 20, "answered (step done), value 0, ", 0,
                    "20 of 20 accepted"},
        ExampleCase{"refused_by_the_service", std::vector<std::string>{"--refuse"}, 5,
                    "answered (step done), value 1, ", 1, "0 of 5 accepted"},
        ExampleCase{"nothing_listening", std::nullopt, 7, "refused (step connect), ", 1, "0 of 7 accepted"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
