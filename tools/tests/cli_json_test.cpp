// SPDX-License-Identifier: MIT
// rovuzozivoze-cli --json: one JSON object on stdout and nothing else, read
// back by a strict reader, with the outcome's members (diagnose's steps
// too) and the exit status the command has without --json.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/bytes.h"
#include "support/child_process.h"
#include "support/json_reader.h"
#include "support/service_setting.h"

namespace {

using namespace testing_support;
using tool_testing::JsonObject;
using tool_testing::JsonValue;

// A member as JSON spells it, numbers whole: null, true, 77, "answered".
std::string Spelling(const JsonValue& value) {
    if (value.IsNull()) return "null";
    if (value.IsNumber()) return std::to_string(static_cast<long long>(value.Number()));
    if (std::holds_alternative<bool>(value.value)) return value.Bool() ? "true" : "false";
    if (std::holds_alternative<std::string>(value.value)) return "\"" + value.String() + "\"";
    return "(array or object)";
}

// Stdout as one object on one line; fails the test (and gives {}) otherwise.
JsonObject OneObject(const std::string& out) {
    EXPECT_EQ(tool_testing::SplitLines(out).size(), 1u) << out;
    try {
        return tool_testing::ParseJson(out).Object();
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what() << "\n" << out;
        return {};
    }
}

const std::set<std::string> kOutcomeMembers{"command",           "status",  "step",    "value",
                                            "reply_type",        "system_error",       "address",
                                            "system_error_name", "message", "elapsed_ms", "classic_result"};

using Members = std::vector<std::pair<const char*, const char*>>;

// The members every outcome has, whatever their values.
void ExpectOutcomeShape(const JsonObject& object) {
    for (const std::string& name : kOutcomeMembers) EXPECT_EQ(object.count(name), 1u) << name;
    if (object.count("message")) {
        EXPECT_NO_THROW(object.at("message").String());
    }
    if (object.count("elapsed_ms")) {
        EXPECT_TRUE(object.at("elapsed_ms").IsNumber());
    }
}

void ExpectMembers(const JsonObject& object, const Members& members) {
    for (const auto& [name, spelling] : members) {
        ASSERT_EQ(object.count(name), 1u) << name;
        EXPECT_EQ(Spelling(object.at(name)), spelling) << name;
    }
}

struct OutcomeCase {
    const char* name;
    std::vector<std::string> args;
    std::optional<Script> service;  // none: nothing listens
    bool servicesEntry;
    int exitStatus;
    Members members;
    bool addressIsLoopback;  // else null
};

class CliJson : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(CliJson, PrintsTheOutcomeAsOneObjectWithTheUsualExitStatus) {
    const OutcomeCase& c = GetParam();
    tool_testing::ServiceSetting setting(c.servicesEntry, c.service);
    std::vector<std::string> args = c.args;
    args.push_back("--json");
    const tool_testing::ProcessResult run = tool_testing::RunCli(args);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
    const JsonObject object = OneObject(run.out);
    ExpectOutcomeShape(object);
    EXPECT_EQ(object.size(), kOutcomeMembers.size());
    ExpectMembers(object, c.members);
    if (c.addressIsLoopback) {
        EXPECT_EQ(object.at("address").String().rfind("127.0.0.1:", 0), 0u);
    } else if (object.count("address")) {
        EXPECT_TRUE(object.at("address").IsNull());
    }
}

const std::vector<std::string> kRemote{"remote-req", "4", "--host", "127.0.0.1"};
const std::vector<std::string> kTestSend{"test-send", "1", "2", "3", "4", "--host", "127.0.0.1"};

INSTANTIATE_TEST_SUITE_P(
    Cases, CliJson,
    ::testing::Values(
        OutcomeCase{"remote_req_answered", kRemote, Script{Send(Reply(1, 77))}, true, 0,
                    {{"command", "\"remote-req\""}, {"status", "\"answered\""}, {"step", "\"done\""}, {"value", "77"},
                     {"reply_type", "1"}, {"system_error", "null"}, {"system_error_name", "null"},
                     {"classic_result", "77"}},
                    true},
        // A failure code from the service: exit status 1, as without --json.
        OutcomeCase{"remote_req_answered_2", kRemote, Script{Send(Reply(1, 2))}, true, 1,
                    {{"status", "\"answered\""}, {"value", "2"}, {"classic_result", "2"}}, true},
        OutcomeCase{"test_send_refused", kTestSend, Script{Send(Reply(2, 1))}, true, 1,
                    {{"command", "\"test-send\""}, {"status", "\"answered\""}, {"value", "1"}, {"reply_type", "2"},
                     {"classic_result", "-1"}},
                    true},
        OutcomeCase{"reply_of_another_type", kRemote, Script{Send(Reply(2, 5))}, true, 1,
                    {{"status", "\"bad reply\""}, {"step", "\"receive\""}, {"value", "5"}, {"reply_type", "2"},
                     {"classic_result", "2"}},
                    true},
        OutcomeCase{"nothing_listening", kRemote, std::nullopt, true, 1,
                    {{"status", "\"refused\""}, {"step", "\"connect\""}, {"value", "null"}, {"reply_type", "null"},
                     {"system_error", "111"}, {"system_error_name", "\"ECONNREFUSED\""}, {"classic_result", "2"}},
                    true},
        OutcomeCase{"reset", kRemote, Script{ResetNow()}, true, 1,
                    {{"status", "\"closed\""}, {"step", "\"receive\""}, {"system_error_name", "\"ECONNRESET\""}}, true},
        OutcomeCase{"no_services_entry", {"remote-req", "4"}, Script{Send(Reply(1, 0))}, false, 1,
                    {{"status", "\"no service\""}, {"step", "\"service\""}, {"classic_result", "8"}}, false},
        // Refused by the library before anything is sent: a usage error.
        OutcomeCase{"selector_outside_1_to_8", {"remote-req", "9"}, Script{Send(Reply(1, 0))}, true, 2,
                    {{"status", "\"bad argument\""}, {"step", "\"arguments\""}, {"classic_result", "-1"}}, false},
        // Control characters and bytes that are not UTF-8 in what the
        // message may quote still make valid JSON.
        OutcomeCase{"host_of_odd_bytes", {"remote-req", "1", "--host", "\x01\"\\\xff\xc3"}, std::nullopt, true, 1,
                    {{"status", "\"unresolved\""}, {"step", "\"resolve\""}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct DiagnoseCase {
    const char* name;
    std::vector<std::string> args;
    std::optional<Script> service;
    bool servicesEntry;
    int exitStatus;
    Members members;
    std::vector<std::string> steps;  // their names, in order; the last failed unless all passed
};

class CliJsonDiagnose : public ::testing::TestWithParam<DiagnoseCase> {};

TEST_P(CliJsonDiagnose, PrintsTheOutcomeAndEachStepChecked) {
    const DiagnoseCase& c = GetParam();
    tool_testing::ServiceSetting setting(c.servicesEntry, c.service);
    std::vector<std::string> args{"diagnose", "--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const tool_testing::ProcessResult run = tool_testing::RunCli(args);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
    const JsonObject object = OneObject(run.out);
    ExpectOutcomeShape(object);
    EXPECT_EQ(object.size(), kOutcomeMembers.size() + 2);
    ExpectMembers(object, c.members);
    const bool passed = c.exitStatus == 0;
    ExpectMembers(object, {{"command", "\"diagnose\""}, {"passed", passed ? "true" : "false"}});
    ASSERT_EQ(object.count("steps"), 1u);
    const auto& steps = *std::get<std::shared_ptr<tool_testing::JsonArray>>(object.at("steps").value);
    ASSERT_EQ(steps.size(), c.steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const JsonObject& step = steps[i].Object();
        EXPECT_EQ(step.size(), 3u);
        EXPECT_EQ(step.at("name").String(), c.steps[i]);
        EXPECT_EQ(step.at("passed").Bool(), passed || i + 1 < steps.size()) << c.steps[i];
        EXPECT_FALSE(step.at("detail").String().empty());
    }
}

const std::vector<std::string> kAllSteps{"services entry", "port",      "host", "socket",
                                         "connect",        "test-send", "reply"};

INSTANTIATE_TEST_SUITE_P(
    Cases, CliJsonDiagnose,
    ::testing::Values(
        DiagnoseCase{"every_step_passes", {"--host", "127.0.0.1"}, Script{Send(Reply(2, 0))}, true, 0,
                     {{"status", "\"answered\""}, {"value", "0"}}, kAllSteps},
        DiagnoseCase{"remote_request", {"--host", "127.0.0.1", "--remote", "3"}, Script{Send(Reply(1, 9))}, true, 0,
                     {{"value", "9"}, {"classic_result", "9"}},
                     {"services entry", "port", "host", "socket", "connect", "remote request", "reply"}},
        DiagnoseCase{"refused_by_the_service", {"--host", "127.0.0.1"}, Script{Send(Reply(2, 1))}, true, 1,
                     {{"status", "\"answered\""}, {"value", "1"}}, kAllSteps},
        DiagnoseCase{"nothing_listening", {"--host", "127.0.0.1"}, std::nullopt, true, 1,
                     {{"status", "\"refused\""}, {"system_error_name", "\"ECONNREFUSED\""}},
                     {"services entry", "port", "host", "socket", "connect"}},
        DiagnoseCase{"no_services_entry", {}, Script{Send(Reply(2, 0))}, false, 1, {{"status", "\"no service\""}},
                     {"services entry"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
