// SPDX-License-Identifier: MIT
// rovuzozivoze-cli's output per outcome: the bare integer on stdout (what
// the classic function returns for the same exchange), the outcome in words
// on stderr, and the exit status; its limits, port, address families and
// Ctrl-C.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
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
// The hint names the diagnose command for the same host and request.
const char kDiagnose[] = "to see each step explained, run: rovuzozivoze-cli diagnose --host 127.0.0.1 --remote 4\n";
const char kDiagnoseTestSend[] = "to see each step explained, run: rovuzozivoze-cli diagnose\n";
const std::vector<std::string> kRemote{"remote-req", "4", "--host", "127.0.0.1"};
const std::vector<std::string> kTestSend{"test-send", "1", "2", "3", "4"};

INSTANTIATE_TEST_SUITE_P(
    Cases, CliResult,
    ::testing::Values(
        ResultCase{"answer_0", kRemote, Script{Send(Reply(1, 0))}, true, true, "0\n", 0, {kAnswer}},
        ResultCase{"answer_77", kRemote, Script{Send(Reply(1, 77))}, true, true, "77\n", 0, {kAnswer}},
        ResultCase{"answer_int_min", kRemote, Script{Send(Reply(1, INT_MIN))}, true, true, "-2147483648\n", 0, {kAnswer}},
        // An answer equal to a failure code is told apart in words; the
        // exit status stays that of the code, as scripts expect.
        ResultCase{"answer_minus_1_is_a_failure_code", kRemote, Script{Send(Reply(1, -1))}, true, true, "-1\n", 1,
                   {"the service's answer, -1, which ZEPSimRemoteReq also returns for a failure"}},
        ResultCase{"answer_2_is_a_failure_code", kRemote, Script{Send(Reply(1, 2))}, true, true, "2\n", 1,
                   {"the service's answer, 2, which ZEPSimRemoteReq also returns for a failure"}},
        ResultCase{"answer_8_is_a_failure_code", kRemote, Script{Send(Reply(1, 8))}, true, true, "8\n", 1,
                   {"the service's answer, 8, which ZEPSimRemoteReq also returns for a failure"}},
        ResultCase{"reply_of_another_type", kRemote, Script{Send(Reply(2, 77))}, true, true, "2\n", 1,
                   {"the request failed: reply from 127.0.0.1:", "status \"bad reply\", step \"receive\", address 127.0.0.1:",
                    kDiagnose}},
        ResultCase{"nothing_listening", kRemote, std::nullopt, true, false, "2\n", 1,
                   {"the request failed: connect to 127.0.0.1:",
                    "status \"refused\", step \"connect\", address 127.0.0.1:", "(ECONNREFUSED)", kDiagnose}},
        ResultCase{"reset_instead_of_a_reply", kRemote, Script{ResetNow()}, true, true, "2\n", 1,
                   {"status \"closed\", step \"receive\", address 127.0.0.1:", "(ECONNRESET)", kDiagnose}},
        ResultCase{"no_services_entry", kRemote, Script{Send(Reply(1, 0))}, false, false, "8\n", 1,
                   {"the services database has no \"KAVONDREX\"/tcp entry; nothing was sent",
                    "status \"no service\", step \"service\", no address, no system error", kDiagnose}},
        // The body is 12 bytes besides the texts and may hold 65,535.
        ResultCase{"texts_too_long_for_a_frame",
                   {"remote-req", "4", "--text1", std::string(65000, 'a'), "--text3", std::string(524, 'c')},
                   Script{Send(Reply(1, 0))}, true, false, "2\n", 1,
                   {"the texts are too long for one frame: 12 + 65524 = 65536 bytes of body, above 65535; "
                    "nothing was sent"}},
        ResultCase{"longest_texts_that_fit",
                   {"remote-req", "4", "--text1", std::string(65000, 'a'), "--text3", std::string(523, 'c')},
                   Script{Send(Reply(1, 0))}, true, true, "0\n", 0, {kAnswer}},
        // A selector outside 1..8 is a usage error: nothing was sent. stdout
        // still says what ZEPSimRemoteReq returns for it.
        ResultCase{"selector_0", {"remote-req", "0"}, Script{Send(Reply(1, 0))}, true, false, "-1\n", 2,
                   {"the selector is outside 1..8; nothing was sent"}},
        ResultCase{"selector_9", {"remote-req", "9"}, Script{Send(Reply(1, 0))}, true, false, "-1\n", 2,
                   {"the selector is outside 1..8; nothing was sent"}},
        ResultCase{"selector_minus_1", {"remote-req", "--", "-1"}, Script{Send(Reply(1, 0))}, true, false, "-1\n", 2,
                   {"the selector is outside 1..8; nothing was sent"}},
        ResultCase{"test_send_accepted", kTestSend, Script{Send(Reply(2, 0))}, true, true, "0\n", 0,
                   {"the service accepted the four values"}},
        ResultCase{"test_send_refused", kTestSend, Script{Send(Reply(2, 1))}, true, true, "-1\n", 1,
                   {"not accepted: the service refused the values (it answered 1)"}},
        ResultCase{"test_send_reply_of_another_type", kTestSend, Script{Send(Reply(1, 0))}, true, true, "-1\n", 1,
                   {"not accepted, the request failed: reply from ", "status \"bad reply\", step \"receive\"",
                    kDiagnoseTestSend}},
        ResultCase{"test_send_to_a_host_with_a_space", {"test-send", "1", "2", "3", "4", "--host", "no such host"},
                   Script{Send(Reply(2, 0))}, true, false, "-1\n", 1,
                   {"status \"unresolved\", step \"resolve\", no address",
                    "run: rovuzozivoze-cli diagnose --host 'no such host'\n"}},
        ResultCase{"remote_req_to_the_default_host", {"remote-req", "7", "--host", ""}, std::nullopt, true, false,
                   "2\n", 1, {"status \"refused\", step \"connect\"", "run: rovuzozivoze-cli diagnose --remote 7\n"}},
        ResultCase{"test_send_no_services_entry", kTestSend, Script{Send(Reply(2, 0))}, false, false, "-1\n", 1,
                   {"the services database has no \"KAVONDREX\"/tcp entry; nothing was sent (add it, or give --port N)",
                    "status \"no service\", step \"service\""}}),
    [](const auto& info) { return std::string(info.param.name); });

// How long a request may take: a notice on stderr once it has waited a
// second and again every ten seconds, and --timeout ending the call with its
// own exit status.
struct WaitCase {
    const char* name;
    std::vector<std::string> args;
    Script service;
    const char* out;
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
                 "7\n", 0, {}, true, 0.1, 1.0},  // one close, one 100 ms pause
        WaitCase{"slow_answer_is_announced", {"remote-req", "4"}, Script{Pause(1500), Send(Reply(1, 7))}, "7\n", 0,
                 {"1 s so far"}, false, 1.5, 4.0},
        WaitCase{"long_wait_is_announced_every_ten_seconds", {"test-send", "1", "2", "3", "4", "--timeout", "30"},
                 Script{Pause(11500), Send(Reply(2, 0))}, "0\n", 0, {"1 s so far", "11 s so far"}, true, 11.5, 14.0},
        WaitCase{"silent_service_given_up_at_the_timeout", {"remote-req", "4", "--timeout", "2"},
                 Script{Pause(4000), Send(Reply(1, 7))}, "2\n", 3, {"1 s so far"}, true, 2.0, 3.5},
        WaitCase{"test_send_given_up_at_the_timeout", {"test-send", "1", "2", "3", "4", "--timeout", "2"},
                 Script{Pause(4000), Send(Reply(2, 0))}, "-1\n", 3, {"1 s so far"}, true, 2.0, 3.5}),
    [](const auto& info) { return std::string(info.param.name); });

// --timeout is the limit of the whole call, which then returns by itself:
// the client reports the outcome (the classic result on stdout, the status
// and step on stderr) and closes the connection, within the limit and some
// slack, however long the service would stay silent.
struct LimitCase {
    const char* name;
    std::vector<std::string> args;
    const char* out;
    const char* fields;  // part of the outcome's line
};

class CliLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(CliLimit, EndsTheCallAgainstASilentServiceWithinTheTimeout) {
    const LimitCase& c = GetParam();
    // Holds the connection until the client closes it (at most 10 s).
    ScriptedPeer peer(ServicePort(), Script{AwaitClientClose()});
    const auto start = std::chrono::steady_clock::now();
    const tool_testing::ProcessResult run = RunCli(c.args);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    peer.Stop();
    const double closedAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.exitStatus, 3) << run.err;
    EXPECT_NE(run.err.find(c.fields), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("no result within 1 s (--timeout); the request may have reached the service"),
              std::string::npos)
        << run.err;
    EXPECT_GE(seconds, 1.0);
    EXPECT_LT(seconds, 3.0);
    // The call closed its connection: the peer, waiting for that, is done too.
    EXPECT_LT(closedAfter, 3.5);
    EXPECT_EQ(peer.Connections(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliLimit,
    ::testing::Values(LimitCase{"remote_req", {"remote-req", "4", "--timeout", "1"}, "2\n",
                                "2: timed out: receive from 127.0.0.1:"},
                      LimitCase{"test_send", {"test-send", "1", "2", "3", "4", "--timeout", "1"}, "-1\n",
                                "status \"timed out\", step \"receive\", address 127.0.0.1:"}),
    [](const auto& info) { return std::string(info.param.name); });

// --timeout takes fractions of a second: the call against a silent service
// ends by its limit, which the notice and the verdict name as given.
struct FractionCase {
    const char* name;
    std::vector<std::string> args;
    const char* out;
    std::vector<const char*> said;  // parts of stderr
};

class CliFractionalTimeout : public ::testing::TestWithParam<FractionCase> {};

TEST_P(CliFractionalTimeout, EndsTheCallByItsLimit) {
    const FractionCase& c = GetParam();
    ScriptedPeer peer(ServicePort(), Script{AwaitClientClose()});
    const tool_testing::ProcessResult run = RunCli(c.args);
    peer.Stop();
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.exitStatus, 3) << run.err;
    for (const char* part : c.said) EXPECT_NE(run.err.find(part), std::string::npos) << part << "\n" << run.err;
    EXPECT_EQ(peer.Connections(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliFractionalTimeout,
    ::testing::Values(
        FractionCase{"half_a_second", {"remote-req", "4", "--timeout", "0.5"}, "2\n",
                     {"status \"timed out\", step \"receive\"",
                      "no result within 0.5 s (--timeout); the request may have reached the service"}},
        // Waits past the first notice, which names the limit too.
        FractionCase{"past_the_first_notice", {"test-send", "1", "2", "3", "4", "--timeout=1.25"}, "-1\n",
                     {"s so far); gives up after 1.25 s (--timeout)", "no result within 1.25 s (--timeout)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --port N is used as it stands: no services entry is needed, and the entry
// is not looked at.
TEST(CliPort, ReachesTheGivenPortWithoutAServicesEntry) {
    const std::string port = std::to_string(ServicePort());
    tool_testing::ServiceSetting setting(false, Script{Send(Reply(1, 77))});
    const tool_testing::ProcessResult run = RunCli({"remote-req", "4", "--port", port});
    EXPECT_EQ(run.out, "77\n");
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    setting.peer->Stop();
    EXPECT_EQ(setting.peer->Connections(), 1);
}

TEST(CliPort, WinsOverTheServicesEntry) {
    // The entry names the sandbox's port, where nothing listens.
    const std::uint16_t other = static_cast<std::uint16_t>(ServicePort() + 1);
    ScriptedPeer peer(other, Script{Send(Reply(2, 0))});
    const tool_testing::ProcessResult entry = RunCli({"test-send", "1", "2", "3", "4"});
    EXPECT_EQ(entry.out, "-1\n");
    EXPECT_NE(entry.err.find("status \"refused\", step \"connect\""), std::string::npos) << entry.err;
    const tool_testing::ProcessResult given = RunCli({"test-send", "1", "2", "3", "4", "--port", std::to_string(other)});
    EXPECT_EQ(given.out, "0\n");
    EXPECT_EQ(given.exitStatus, 0) << given.err;
    peer.Stop();
    EXPECT_EQ(peer.Connections(), 1);
}

// -4 and -6 narrow the host's addresses to one family. dual.sandbox.test
// has ::1 and 127.0.0.1; the service listens on one of them only.
struct FamilyCase {
    const char* name;
    bool serviceOnIpv6;
    std::vector<std::string> args;
    const char* out;
    int exitStatus;
    const char* fields;  // part of stderr
};

class CliFamily : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(CliFamily, TriesOnlyTheAddressesOfTheFamilyAsked) {
    const FamilyCase& c = GetParam();
    PeerOptions options;
    options.ipv6 = c.serviceOnIpv6;
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(1, 77))}, options);
    std::vector<std::string> args{"remote-req", "4"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const tool_testing::ProcessResult run = RunCli(args);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
    EXPECT_NE(run.err.find(c.fields), std::string::npos) << run.err;
    peer.Stop();
    EXPECT_EQ(peer.Connections(), c.exitStatus == 0 ? 1 : 0);
}


INSTANTIATE_TEST_SUITE_P(
    Cases, CliFamily,
    ::testing::Values(
        FamilyCase{"ipv6_only_refused_by_an_ipv4_service", false, {"--host", "dual.sandbox.test", "-6"}, "2\n", 1,
                   "status \"refused\", step \"connect\", address [::1]:"},
        FamilyCase{"ipv4_only_reaches_an_ipv4_service", false, {"--host", "dual.sandbox.test", "-4"}, "77\n", 0,
                   "77: the service's answer"},
        FamilyCase{"either_reaches_an_ipv4_service", false, {"--host", "dual.sandbox.test"}, "77\n", 0,
                   "77: the service's answer"},
        FamilyCase{"ipv4_only_refused_by_an_ipv6_service", true, {"--host", "dual.sandbox.test", "-4"}, "2\n", 1,
                   "status \"refused\", step \"connect\", address 127.0.0.1:"},
        FamilyCase{"ipv6_only_reaches_an_ipv6_service", true, {"--host", "dual.sandbox.test", "-6"}, "77\n", 0,
                   "77: the service's answer"},
        FamilyCase{"ipv6_literal", true, {"--host", "::1"}, "77\n", 0, "77: the service's answer"},
        FamilyCase{"ipv4_literal_with_ipv6_only", false, {"--host", "127.0.0.1", "-6"}, "2\n", 1,
                   "status \"unresolved\", step \"resolve\", no address"}),
    [](const auto& info) { return std::string(info.param.name); });

// Ctrl-C (SIGINT) while a request waits for its reply cancels the call,
// which ends at once; the client reports it and exits with 130.
struct InterruptCase {
    const char* name;
    std::vector<std::string> args;
    const char* out;  // the start of stdout
    const char* said;  // part of stdout or stderr
};

class CliInterrupt : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(CliInterrupt, CtrlCEndsAWaitingRequestPromptly) {
    const InterruptCase& c = GetParam();
    ScriptedPeer peer(ServicePort(), Script{AwaitClientClose()});
    std::chrono::steady_clock::time_point interruptedAt{};
    const tool_testing::ProcessResult run = RunCli(c.args, [&](pid_t pid) {
        // Once the request has arrived, the client waits for the reply.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (peer.Requests().empty() && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        interruptedAt = std::chrono::steady_clock::now();
        kill(pid, SIGINT);
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - interruptedAt).count();
    peer.Stop();
    EXPECT_EQ(run.exitStatus, 130) << run.out << run.err;
    EXPECT_EQ(run.out.rfind(c.out, 0), 0u) << run.out;
    EXPECT_NE((run.out + run.err).find(c.said), std::string::npos) << run.out << run.err;
    EXPECT_LT(seconds, 1.0);
    EXPECT_EQ(peer.Requests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliInterrupt,
    ::testing::Values(
        InterruptCase{"remote_req", {"remote-req", "4"}, "2\n",
                      "status \"cancelled\", step \"receive\", address 127.0.0.1:"},
        InterruptCase{"test_send", {"test-send", "1", "2", "3", "4"}, "-1\n",
                      "cancelled by Ctrl-C; the request may have reached the service"},
        InterruptCase{"diagnose", {"diagnose"}, "[ok]   services entry: ",
                      "\n[FAIL] reply: interrupted by Ctrl-C; the request may have reached the service"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
