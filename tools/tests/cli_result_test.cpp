// rovuzozivoze-cli's output per result: the bare integer on stdout, its
// meaning on stderr, and the exit status that tells answers from failures.
#include <gtest/gtest.h>

#include <climits>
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
const char kDiagnose[] = "run 'rovuzozivoze-cli diagnose'";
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
                   {"no \"KAVONDREX\"/tcp entry", kLooksAlike}},
        ResultCase{"reply_of_another_type", kRemote, Script{Send(Reply(2, 77))}, true, true, "2\n", 1,
                   {"the request failed (network, protocol or service)", kDiagnose}},
        ResultCase{"nothing_listening", kRemote, std::nullopt, true, false, "2\n", 1, {"the request failed", kDiagnose}},
        ResultCase{"no_services_entry", kRemote, Script{Send(Reply(1, 0))}, false, false, "8\n", 1,
                   {"the services database has no \"KAVONDREX\"/tcp entry", kDiagnose}},
        ResultCase{"selector_0", {"remote-req", "0"}, Script{Send(Reply(1, 0))}, true, false, "-1\n", 1,
                   {"the selector is outside 1..8; nothing was sent"}},
        ResultCase{"selector_9", {"remote-req", "9"}, Script{Send(Reply(1, 0))}, true, false, "-1\n", 1,
                   {"the selector is outside 1..8; nothing was sent"}},
        ResultCase{"test_send_accepted", kTestSend, Script{Send(Reply(2, 0))}, true, true, "0\n", 0,
                   {"the service accepted the four values"}},
        ResultCase{"test_send_refused", kTestSend, Script{Send(Reply(2, 1))}, true, true, "-1\n", 1,
                   {"not accepted", kDiagnose}},
        ResultCase{"test_send_no_services_entry", kTestSend, Script{Send(Reply(2, 0))}, false, false, "-1\n", 1,
                   {"not accepted", "no services entry, network, protocol"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
