// SPDX-License-Identifier: MIT
// `rovuzozivoze-cli diagnose`: one request through the second interface,
// then one line per step of it, stopping at the step that failed, with the
// reason for that step.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/child_process.h"
#include "support/example_frames.h"
#include "support/service_setting.h"
#include "support/sandbox.h"
#include "support/scripted_peer.h"

namespace {

using namespace testing_support;
using tool_testing::RunCli;
using tool_testing::SplitLines;

// Runs the command-line tool's diagnose command in a child process against a scripted peer and
// checks both its step lines and its exit status. A table row sets up the services entry and the
// peer, its arguments go to `RunCli`, and `ExpectSteps` compares the output with one of two
// ordered step lists. The single tests after the table check what a row cannot express: the exact
// bytes the peer received, the text of passing lines, and how long a wait lasts. Setup objects are
// locals, so they stay alive while the tool runs.
const std::vector<std::string> kSteps{"services entry", "port", "host", "socket", "connect", "test-send", "reply"};
// Differs from `kSteps` only in the sixth name, so a step has the same index in both lists.
const std::vector<std::string> kRemoteSteps{"services entry", "port",           "host", "socket",
                                            "connect",        "remote request", "reply"};

// Rows fill this aggregate by position, so a new field belongs at the end with a default, as
// `extraArgs` has; otherwise the existing rows shift or stop compiling.
struct DiagnoseCase {
    const char* name;
    bool servicesEntry;
    std::vector<std::string> hostArgs;
    std::optional<Script> service;  // none: nothing listens
    // Compared as text with the step names. A misspelt name matches no step, so the check would
    // expect seven ok lines together with exit status 1.
    const char* failingStep;        // "" when every step passes
    // Each part is searched for separately, so their order within the line is not checked.
    std::vector<const char*> reason;  // parts of the failing line (or of the last one)
    std::vector<std::string> extraArgs = {};  // e.g. --remote and its request
};

// The lines of `out` are the steps up to `failing` ("" : all of them), each
// marked ok or FAIL, and the last holds every part of `reason`.
void ExpectSteps(const std::vector<std::string>& steps, const tool_testing::ProcessResult& run,
                 const std::string& failing, const std::vector<const char*>& reason) {
    const std::vector<std::string> lines = SplitLines(run.out);
    // The expected count is the failing step's index plus one: "connect" has index 4, so five
    // lines are expected. An empty `failing` equals no step name and leaves all seven.
    std::size_t expectedLines = steps.size();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i] == failing) expectedLines = i + 1;
    }
    // This has to be fatal: the loop below indexes `steps` by line number, and `lines.back()`
    // needs at least one line. It leaves only this function, not the test that called it.
    ASSERT_EQ(lines.size(), expectedLines) << run.out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool fails = steps[i] == failing;
        // `rfind` with position 0 can match only at the start of the line, which makes this a
        // prefix test. Both marks are padded to seven characters so that the step names line up.
        EXPECT_EQ(lines[i].rfind((fails ? "[FAIL] " : "[ok]   ") + steps[i] + ": ", 0), 0u) << lines[i];
    }
    for (const char* part : reason) EXPECT_NE(lines.back().find(part), std::string::npos) << part << "\n" << run.out;
    // A diagnosis that stops at a failing step is expected to exit with 1 exactly, so a crash or
    // another error status does not pass for one.
    EXPECT_EQ(run.exitStatus, failing.empty() ? 0 : 1);
}

// The table's tests register as `Cases/Diagnose`, apart from the plain `TEST(Diagnose, ...)` ones,
// which do not use this fixture.
class Diagnose : public ::testing::TestWithParam<DiagnoseCase> {};

TEST_P(Diagnose, ReportsEachStepUpToTheFirstFailure) {
    const DiagnoseCase& c = GetParam();
    tool_testing::ServiceSetting setting(c.servicesEntry, c.service);
    std::vector<std::string> args{"diagnose"};
    args.insert(args.end(), c.hostArgs.begin(), c.hostArgs.end());
    args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
    // Only `extraArgs` is searched, so a row that put --remote in `hostArgs` would be checked
    // against the wrong step list.
    const bool remote = std::find(c.extraArgs.begin(), c.extraArgs.end(), "--remote") != c.extraArgs.end();
    ExpectSteps(remote ? kRemoteSteps : kSteps, RunCli(args), c.failingStep, c.reason);
}

// Row names become test names, so they must be unique and hold only letters, digits and
// underscores. Each silent peer pauses for longer than the tool waits, 12000 against 10 s or 4000
// against 1 s and 0.5 s, so that the timeout ends the wait and not a close. Parts naming an errno
// stop before its number, which differs between platforms.
INSTANTIATE_TEST_SUITE_P(
    Cases, Diagnose,
    ::testing::Values(
        DiagnoseCase{"every_step_passes", true, {}, Script{Send(Reply(2, 0))}, "",
                     {"type 2, body length 4, value 0: the service accepted the test-send"}},
        DiagnoseCase{"no_services_entry", false, {}, Script{Send(Reply(2, 0))}, "services entry",
                     {"no \"KAVONDREX\"/tcp entry", "add this line to /etc/services", "KAVONDREX 47001/tcp"}},
        DiagnoseCase{"unresolvable_host", true, {"--host", "no-such-host.invalid"}, Script{Send(Reply(2, 0))}, "host",
                     {"'no-such-host.invalid' does not resolve to any address"}},
        DiagnoseCase{"unresolvable_for_the_family", true, {"--host", "127.0.0.1", "-6"}, Script{Send(Reply(2, 0))},
                     "host", {"'127.0.0.1' does not resolve to an IPv6 address", "or leave out -6"}},
        DiagnoseCase{"refused", true, {"--host", "127.0.0.1"}, std::nullopt, "connect",
                     {"127.0.0.1:47001 refused the connection (ECONNREFUSED, error ", "is the service running?"}},
        DiagnoseCase{"closed_without_reply", true, {}, Script{CloseNow()}, "reply",
                     {"the service closed the connection without replying"}},
        DiagnoseCase{"reset_instead_of_reply", true, {}, Script{ResetNow()}, "reply",
                     {"the connection was reset while waiting for the reply (ECONNRESET, error "}},
        DiagnoseCase{"part_of_a_header", true, {}, Script{Send(Hex("00 00 00")), CloseNow()}, "reply",
                     {"the service closed after 3 of the 6 header bytes"}},
        DiagnoseCase{"header_without_body", true, {}, Script{Send(Frame(2, 4, {})), CloseNow()}, "reply",
                     {"header type 2, then the service closed after 0 of the 4 body bytes"}},
        DiagnoseCase{"body_length_0", true, {}, Script{Send(Frame(2, 0, {}))}, "reply",
                     {"type 2, body length 0: a reply must have body length 4 (10 bytes), so every request fails"}},
        DiagnoseCase{"body_length_6", true, {}, Script{Send(Frame(2, 6, Bytes(6, 0)))}, "reply",
                     {"type 2, body length 6: a reply must have body length 4"}},
        DiagnoseCase{"reply_of_type_1", true, {}, Script{Send(Reply(1, 0))}, "reply",
                     {"type 1, body length 4, value 0: a reply to a test-send must have type 2"}},
        DiagnoseCase{"test_send_refused", true, {}, Script{Send(Reply(2, 1))}, "reply",
                     {"value 1: well formed, but the service refused the test-send"}},
        DiagnoseCase{"silence", true, {}, Script{Pause(12000)}, "reply", {"no reply within 10 s"}},
        // Some bytes, then silence: not the same as no reply at all.
        DiagnoseCase{"part_of_a_header_then_silence", true, {}, Script{Send(Hex("00 00 00 02 00")), Pause(4000)},
                     "reply", {"the reply stopped after 5 bytes: nothing more within 1 s"},
                     {"--timeout", "1"}},
        DiagnoseCase{"silence_with_a_fractional_timeout", true, {}, Script{Pause(4000)}, "reply",
                     {"no reply within 0.5 s"}, {"--timeout", "0.5"}},
        DiagnoseCase{"header_and_part_of_the_body_then_silence", true, {},
                     Script{Send(Hex("00 00 00 01 00 04 00 00")), Pause(4000)}, "reply",
                     {"the reply stopped after 8 bytes: nothing more within 1 s"},
                     {"--remote", "2", "--timeout", "1"}},
        DiagnoseCase{"remote_request_answered", true, {}, Script{Send(Reply(1, 77))}, "",
                     {"type 1, body length 4, value 77: the service's answer"}, {"--remote", "3", "--text1", "ab"}},
        DiagnoseCase{"remote_request_answered_as_test_send", true, {}, Script{Send(Reply(2, 0))}, "reply",
                     {"a reply to a remote request must have type 1"}, {"--remote", "1"}},
        DiagnoseCase{"remote_request_reply_too_short", true, {}, Script{Send(Frame(1, 3, Bytes(3, 0)))}, "reply",
                     {"type 1, body length 3: a reply must have body length 4"}, {"--remote", "8"}},
        // The library tries ::1 only, where nothing listens.
        DiagnoseCase{"ipv6_only_to_an_ipv4_service", true, {"--host", "dual.sandbox.test", "-6"},
                     Script{Send(Reply(2, 0))}, "connect",
                     {"[::1]:47001 refused the connection (ECONNREFUSED, error "}},
        DiagnoseCase{"ipv4_only_to_an_ipv4_service", true, {"--host", "dual.sandbox.test", "-4"},
                     Script{Send(Reply(2, 0))}, "", {"the service accepted the test-send"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --remote sends the remote request it describes, exactly as the library
// would for ZEPSimRemoteReq, and the bytes it says it sent are those.
TEST(Diagnose, RemoteSendsTheDescribedRemoteRequest) {
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(1, 5))});
    const tool_testing::ProcessResult run = RunCli({"diagnose", "--host", "127.0.0.1", "--remote", "3", "--text1", "ab",
                                                    "--text3", "xyz", "--byte1", "1", "--byte2", "7"});
    peer.Stop();
    EXPECT_EQ(run.exitStatus, 0) << run.out;
    // Fatal, because the next check reads element 0.
    ASSERT_EQ(peer.Requests().size(), 1u);
    const std::string sent = testing_support::kExampleRemoteReq;
    EXPECT_EQ(ToHex(peer.Requests()[0]), sent);
    // The 23 bytes are a 6-byte header and a body of 17: selector 4, "ab" 2+2, the omitted second
    // text 2+0, "xyz" 2+3, and two single bytes. Changing the arguments changes this count. The
    // newlines at both ends pin the whole line.
    EXPECT_NE(run.out.find("\n[ok]   remote request: sent 23 bytes: " + sent + "\n"), std::string::npos) << run.out;
}

// --port is used as given: no services entry is needed, and the two lines
// say so.
TEST(Diagnose, PortGivenNeedsNoServicesEntry) {
    // The same port the scripted peer uses, so the run can succeed though the setting has no
    // entry.
    const std::string port = std::to_string(ServicePort());
    tool_testing::ServiceSetting setting(false, Script{Send(Reply(2, 0))});
    const tool_testing::ProcessResult run = RunCli({"diagnose", "--port", port});
    ExpectSteps(kSteps, run, "", {"the service accepted the test-send"});
    // `ExpectSteps` checks only how these lines begin; this pins the full text of the first two.
    EXPECT_EQ(run.out.rfind("[ok]   services entry: not looked up: --port " + port + " given\n[ok]   port: " + port +
                                " (--port)\n",
                            0),
              0u)
        << run.out;
}

// An entry at port 0 is found, but no service can listen there: the port
// step names it, before any connect is tried.
TEST(Diagnose, NamesAServicesEntryOfPortZero) {
    ScopedServices services(ServicesText("KAVONDREX\t0/tcp\n"));
    // "port" is the second step, so exactly two lines may appear. No peer is started, as none
    // should be contacted.
    ExpectSteps(kSteps, RunCli({"diagnose"}), "port", {"the entry gives port 0, where no service can listen"});
}

// --timeout limits each wait of the diagnosed request, in place of the 10 s.
TEST(Diagnose, TimeoutLimitsTheWaitForTheReply) {
    ScriptedPeer peer(ServicePort(), Script{Pause(4000)});
    // Taken before the child starts, so the measured time contains the whole wait and the lower
    // bound of 1 s holds. The steady clock is unaffected by changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    const tool_testing::ProcessResult run = RunCli({"diagnose", "--timeout", "1"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ExpectSteps(kSteps, run, "reply", {"no reply within 1 s"});
    EXPECT_GE(seconds, 1.0);
    // The upper bound leaves room for process start, yet lies below both the peer's 4 s pause and
    // the 10 s default, so waiting for either would fail.
    EXPECT_LT(seconds, 3.0);
}

TEST(Diagnose, SendsOneTestSendOfZerosToTheGivenHost) {
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(2, 0))});
    const tool_testing::ProcessResult run = RunCli({"diagnose", "--host", "127.0.0.1"});
    peer.Stop();
    EXPECT_EQ(run.exitStatus, 0) << run.out;
    EXPECT_NE(run.out.find("[ok]   host: '127.0.0.1' resolves to 127.0.0.1\n"), std::string::npos) << run.out;
    ASSERT_EQ(peer.Requests().size(), 1u);
    // Type 2, then body length 0x10, which is 16: four 4-byte values, all zero, for 22 bytes in
    // total.
    EXPECT_EQ(ToHex(peer.Requests()[0]), "00 00 00 02 00 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
}

}  // namespace
