// SPDX-License-Identifier: MIT
// rovuzozivoze-cli's output per result: the bare integer on stdout, its
// meaning on stderr, and the exit status that tells answers from failures.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/child_process.h"
#include "support/service_setting.h"
#include "support/scripted_peer.h"

namespace {

using namespace testing_support;
using tool_testing::RunCli;

struct ResultCase {
    const char* name;
    std::vector<std::string> args;
    std::optional<Script> service;  // none: nothing listens
    bool servicesEntry;
    bool reachesService;  // whether the request is sent at all
    const char* out;
    int exitStatus;
    std::vector<const char*> meaning;  // parts of stderr
};

class CliResult : public ::testing::TestWithParam<ResultCase> {};

TEST_P(CliResult, PrintsTheResultItsMeaningAndTheExitStatus) {
    const ResultCase& c = GetParam();
    tool_testing::ServiceSetting setting(c.servicesEntry, c.service);
    const tool_testing::ProcessResult run = RunCli(c.args);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    std::string code(c.out);
    code.pop_back();  // the newline
    EXPECT_EQ(run.err.rfind(code + ": ", 0), 0u) << run.err;
    for (const char* part : c.meaning) EXPECT_NE(run.err.find(part), std::string::npos) << part << "\n" << run.err;
    if (setting.peer) {
        setting.peer->Stop();
        EXPECT_EQ(setting.peer->Connections(), c.reachesService ? 1 : 0);
    }
}

const char kAnswer[] = "the service's answer";
const char kLooksAlike[] = "whose answer is itself -1, 2 or 8 looks exactly like this failure";
// The hint names the diagnose command for the same host and request.
const char kDiagnose[] = "to see which step fails, run: rovuzozivoze-cli diagnose --host 127.0.0.1 --remote 4\n";
const char kDiagnoseTestSend[] = "to see which step fails, run: rovuzozivoze-cli diagnose\n";
const std::vector<std::string> kRemote{"remote-req", "4", "--host", "127.0.0.1"};
const std::vector<std::string> kTestSend{"test-send", "1", "2", "3", "4"};

INSTANTIATE_TEST_SUITE_P(
    Cases, CliResult,
    ::testing::Values(
        ResultCase{"answer_0", kRemote, Script{Send(Reply(1, 0))}, true, true, "0\n", 0, {kAnswer}},
        ResultCase{"answer_77", kRemote, Script{Send(Reply(1, 77))}, true, true, "77\n", 0, {kAnswer}},
        ResultCase{"answer_int_min", kRemote, Script{Send(Reply(1, INT_MIN))}, true, true, "-2147483648\n", 0, {kAnswer}},
        ResultCase{"answer_minus_1_is_a_failure_code", kRemote, Script{Send(Reply(1, -1))}, true, true, "-1\n", 1,
                   {"selector is outside 1..8", kLooksAlike}},
        ResultCase{"answer_2_is_a_failure_code", kRemote, Script{Send(Reply(1, 2))}, true, true, "2\n", 1,
                   {"the request failed", kLooksAlike, kDiagnose}},
        ResultCase{"answer_8_is_a_failure_code", kRemote, Script{Send(Reply(1, 8))}, true, true, "8\n", 1,
                   {"no \"KAVONDREX\"/tcp entry, or the service answered 8", kDiagnose}},
        ResultCase{"reply_of_another_type", kRemote, Script{Send(Reply(2, 77))}, true, true, "2\n", 1,
                   {"the request failed (network, protocol or service)", kDiagnose}},
        ResultCase{"nothing_listening", kRemote, std::nullopt, true, false, "2\n", 1, {"the request failed", kDiagnose}},
        ResultCase{"no_services_entry", kRemote, Script{Send(Reply(1, 0))}, false, false, "8\n", 1,
                   {"the services database has no \"KAVONDREX\"/tcp entry, or the service answered 8", kDiagnose}},
        // The body is 12 bytes besides the texts and may hold 65,535.
        ResultCase{"texts_too_long_for_a_frame",
                   {"remote-req", "4", "--text1", std::string(65000, 'a'), "--text3", std::string(524, 'c')},
                   Script{Send(Reply(1, 0))}, true, false, "2\n", 1,
                   {"the texts are too long for one frame: 12 + 65524 = 65536 bytes of body, above 65535; "
                    "nothing was sent"}},
        ResultCase{"longest_texts_that_fit",
                   {"remote-req", "4", "--text1", std::string(65000, 'a'), "--text3", std::string(523, 'c')},
                   Script{Send(Reply(1, 0))}, true, true, "0\n", 0, {kAnswer}},
        ResultCase{"selector_0", {"remote-req", "0"}, Script{Send(Reply(1, 0))}, true, false, "-1\n", 1,
                   {"the selector is outside 1..8; nothing was sent"}},
        ResultCase{"selector_9", {"remote-req", "9"}, Script{Send(Reply(1, 0))}, true, false, "-1\n", 1,
                   {"the selector is outside 1..8; nothing was sent"}},
        ResultCase{"test_send_accepted", kTestSend, Script{Send(Reply(2, 0))}, true, true, "0\n", 0,
                   {"the service accepted the four values"}},
        ResultCase{"test_send_refused", kTestSend, Script{Send(Reply(2, 1))}, true, true, "-1\n", 1,
                   {"not accepted", kDiagnoseTestSend}},
        ResultCase{"test_send_to_a_host_with_a_space", {"test-send", "1", "2", "3", "4", "--host", "no such host"},
                   Script{Send(Reply(2, 0))}, true, false, "-1\n", 1,
                   {"run: rovuzozivoze-cli diagnose --host 'no such host'\n"}},
        ResultCase{"remote_req_to_the_default_host", {"remote-req", "7", "--host", ""}, std::nullopt, true, false,
                   "2\n", 1, {"run: rovuzozivoze-cli diagnose --remote 7\n"}},
        ResultCase{"test_send_no_services_entry", kTestSend, Script{Send(Reply(2, 0))}, false, false, "-1\n", 1,
                   {"not accepted", "no services entry, network, protocol"}}),
    [](const auto& info) { return std::string(info.param.name); });

// How long a request may take: a notice on stderr once it has waited a
// second and again every ten seconds, and --timeout giving up with its own
// exit status.
struct WaitCase {
    const char* name;
    std::vector<std::string> args;
    Script service;
    const char* out;     // "" when it gave up
    int exitStatus;
    std::vector<const char*> notices;  // the "still waiting" lines' times, in order
    bool timeoutSet;     // the notice names --timeout instead of suggesting it
    double minSeconds;   // the run's wall time, with slack above
    double maxSeconds;
};

class CliWait : public ::testing::TestWithParam<WaitCase> {};

const char kStillWaiting[] = "rovuzozivoze-cli: still waiting for the service (";

TEST_P(CliWait, TellsTheUserAndGivesUpWhenAsked) {
    const WaitCase& c = GetParam();
    ScriptedPeer peer(ServicePort(), c.service);
    const auto start = std::chrono::steady_clock::now();
    const tool_testing::ProcessResult run = RunCli(c.args);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
    std::vector<std::string> times;
    for (std::size_t at = run.err.find(kStillWaiting); at != std::string::npos;
         at = run.err.find(kStillWaiting, at + 1)) {
        const std::size_t from = at + std::strlen(kStillWaiting);
        times.push_back(run.err.substr(from, run.err.find(')', from) - from));
    }
    EXPECT_EQ(times, std::vector<std::string>(c.notices.begin(), c.notices.end())) << run.err;
    if (!c.notices.empty()) {
        // The limits are told once, with the first notice.
        EXPECT_NE(run.err.find("\n    the library waits up to 300 s per step"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("the library waits", run.err.find("the library waits") + 1), std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find("--timeout SECONDS gives up sooner") != std::string::npos, !c.timeoutSet) << run.err;
    }
    if (c.timeoutSet && !c.notices.empty()) {
        EXPECT_NE(run.err.find("s so far); gives up after "), std::string::npos) << run.err;
    }
    const bool gaveUp = run.err.find("no result within 2 s (--timeout)") != std::string::npos;
    EXPECT_EQ(gaveUp, c.exitStatus == 3) << run.err;
    EXPECT_GE(seconds, c.minSeconds);
    EXPECT_LT(seconds, c.maxSeconds);
    peer.Stop();
    EXPECT_EQ(peer.Connections(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliWait,
    ::testing::Values(
        WaitCase{"quick_answer_says_nothing_more", {"remote-req", "4", "--timeout", "2"}, Script{Send(Reply(1, 7))},
                 "7\n", 0, {}, true, 0.2, 1.0},
        WaitCase{"slow_answer_is_announced", {"remote-req", "4"}, Script{Pause(1500), Send(Reply(1, 7))}, "7\n", 0,
                 {"1 s so far"}, false, 1.5, 4.0},
        WaitCase{"long_wait_is_announced_every_ten_seconds", {"test-send", "1", "2", "3", "4", "--timeout", "30"},
                 Script{Pause(11500), Send(Reply(2, 0))}, "0\n", 0, {"1 s so far", "11 s so far"}, true, 11.5, 14.0},
        WaitCase{"silent_service_given_up_at_the_timeout", {"remote-req", "4", "--timeout", "2"},
                 Script{Pause(4000), Send(Reply(1, 7))}, "", 3, {"1 s so far"}, true, 2.0, 3.5},
        WaitCase{"test_send_given_up_at_the_timeout", {"test-send", "1", "2", "3", "4", "--timeout", "2"},
                 Script{Pause(4000), Send(Reply(2, 0))}, "", 3, {"1 s so far"}, true, 2.0, 3.5}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
