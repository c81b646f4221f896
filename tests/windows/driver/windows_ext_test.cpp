// SPDX-License-Identifier: MIT
// The second interface (rovuzozivoze-ext.dll) end to end under Wine:
// ext_probe.exe makes one call as a Windows host would, the scripted peer
// plays the service on loopback, and the outcome, its timing and the bytes
// on the wire are judged here. Three kinds of host (msvc_ext_host in
// Microsoft's ABI, ext_probe through the mingw import library,
// ext_loader_host loading the DLL at run time) make the same calls.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/sandbox.h"
#include "support/scripted_peer.h"
#include "wine_probe.h"

namespace {

using namespace testing_support;
using windows_driver::ProbeRun;
using windows_driver::RunProbe;
using windows_driver::ScopedWineServices;
using windows_driver::WindowsBin;

constexpr int kRefused = 10061;  // WSAECONNREFUSED
constexpr const char* kRemoteRequestHex = "00 00 00 01 00 11 00 00 00 03 00 02 61 62 00 00 00 03 78 79 7A 01 07";
constexpr const char* kTestSendHex = "00 00 00 02 00 10 00 00 00 01 00 00 00 02 00 00 00 03 FF FF FF FF";

std::string Port() { return std::to_string(ServicePort()); }

// What `ext_probe call` printed.
struct ExtRun {
    int status = -1;
    std::string statusName;
    std::string step;
    long value = 0;
    unsigned long replyType = 0;
    int systemError = 0;
    int classicResult = 0;
    std::string address;
    long elapsedMs = 0;    // the outcome's elapsed_ms
    long measuredMs = 0;   // the call as the probe timed it
    long afterTriggerMs = -1;  // from the cancel's trigger to the return; -1 without one
    long handlesLeft = 0;
    std::string message;
};

ExtRun RunExt(const std::vector<std::string>& args) {
    std::vector<std::string> all{"call"};
    all.insert(all.end(), args.begin(), args.end());
    const ProbeRun run = RunProbe("ext_probe", all);
    if (run.exitCode != 0 || run.lines.size() != 13) {
        throw std::runtime_error("ext_probe exited with " + std::to_string(run.exitCode) + " after " +
                                 std::to_string(run.lines.size()) + " lines");
    }
    const std::vector<std::string>& l = run.lines;
    ExtRun r;
    r.status = std::stoi(l[0]);
    r.statusName = l[1];
    r.step = l[2];
    r.value = std::stol(l[3]);
    r.replyType = std::stoul(l[4]);
    r.systemError = std::stoi(l[5]);
    r.classicResult = std::stoi(l[6]);
    r.address = l[7];
    r.elapsedMs = std::stol(l[8]);
    r.measuredMs = std::stol(l[9]);
    r.afterTriggerMs = l[10] == "-" ? -1 : std::stol(l[10]);
    r.handlesLeft = std::stol(l[11]);
    r.message = l[12];
    return r;
}

// The sandbox's send buffers capped (LimitSendBuffers) for the scope, then
// restored: the whole Wine run shares one sandbox.
class ScopedSmallSendBuffers {
public:
    ScopedSmallSendBuffers() {
        std::ifstream in(kPath);
        std::getline(in, m_saved);
        LimitSendBuffers(4096);
    }
    ~ScopedSmallSendBuffers() {
        std::ofstream out(kPath);
        out << m_saved << '\n';
    }
    ScopedSmallSendBuffers(const ScopedSmallSendBuffers&) = delete;
    ScopedSmallSendBuffers& operator=(const ScopedSmallSendBuffers&) = delete;

private:
    static constexpr const char* kPath = "/proc/sys/net/ipv4/tcp_wmem";
    std::string m_saved;
};

std::string WithPort(std::string text) {
    for (std::size_t at; (at = text.find("PORT")) != std::string::npos;) text.replace(at, 4, Port());
    return text;
}

// ---------------------------------------------------------------------------
// Each kind of host: the options' defaults, a request, a test-send with
// NULL options, a refusal with its message, and the names.

struct HostCase {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    std::vector<std::string> more;  // what the host prints after the common lines
};

class ExtHost : public ::testing::TestWithParam<HostCase> {};

// Two test-sends on one event-loop handle: answered, and refused at port 1.
const std::vector<std::string> kMultiLines{"multi 1 0 7 0", "multi 2 4 4 10061"};

TEST_P(ExtHost, MakesTheSameCallsAndSeesTheSameOutcomes) {
    const HostCase& c = GetParam();
    ScriptedPeer peer(ServicePort(), [](const Bytes& request) {
        if (request.size() < 4) return Script{CloseNow()};
        return request[3] == 1 ? Script{Send(Reply(1, 5))} : Script{Send(Reply(2, 0))};
    });
    const ProbeRun run = RunProbe(c.program, c.args);
    EXPECT_EQ(run.exitCode, 0);
    // rvz_options as the DLL sizes it for this architecture.
    const bool x86 = WindowsBin().find("/x86/") != std::string::npos;
    const std::string size = x86 ? "36" : "48";
    std::vector<std::string> expected{
        ROVUZOZIVOZE_VERSION,
        size + " 1 0 0 0 0 300000 100 1",
        // status step value classic_result system_error address
        WithPort("0 7 5 5 0 127.0.0.1:PORT"),
        // NULL options: "localhost" and the services entry.
        WithPort("0 7 0 0 0 127.0.0.1:PORT"),
        "4 4 0 -1 10061 127.0.0.1:1",
        "connect to 127.0.0.1:1: refused (WSAECONNREFUSED)",
        "refused connect",
    };
    expected.insert(expected.end(), c.more.begin(), c.more.end());
    EXPECT_EQ(run.lines, expected);
    peer.Stop();
    // The hosts with event-loop lines made one more test-send (the other
    // met nothing listening).
    const bool multi = !c.more.empty() && c.more[0].rfind("multi", 0) == 0;
    ASSERT_EQ(peer.Requests().size(), multi ? 3u : 2u);
    EXPECT_EQ(ToHex(peer.Requests()[0]), kRemoteRequestHex);
    EXPECT_EQ(ToHex(peer.Requests()[1]), kTestSendHex);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ExtHost,
    ::testing::Values(HostCase{"microsoft_abi_without_run_time", "msvc_ext_host", {}, kMultiLines},
                      HostCase{"gnu_through_the_mingw_import_library", "ext_probe", {"host", "multi"}, kMultiLines},
                      // Unloaded by FreeLibrary; kept once a thread of its own ran.
                      HostCase{"loaded_at_run_time", "ext_loader_host", {}, {"1", "1"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The outcome of each shape a call can end in.

struct OutcomeCase {
    const char* name;
    std::optional<Script> peer;  // none: nothing listens
    PeerOptions peerOptions;
    std::vector<std::string> args;  // "PORT" stands for the service's port
    const char* status;
    const char* step;
    int systemError;
    int classicResult;
    const char* address;  // "PORT" stands for the port
    long value = 0;
    bool servicesEntry = true;
    bool occupyBacklog = false;
    bool smallSendBuffers = false;  // a large request must wait for the peer
};

void PrintTo(const OutcomeCase& c, std::ostream* out) { *out << c.name; }

class ExtOutcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(ExtOutcome, NamesStatusStepErrorAddressAndClassicResult) {
    const OutcomeCase& c = GetParam();
    std::unique_ptr<ScriptedPeer> peer;
    if (c.peer) peer = std::make_unique<ScriptedPeer>(ServicePort(), *c.peer, c.peerOptions);
    if (c.occupyBacklog) OccupyBacklog(ServicePort());
    std::optional<ScopedSmallSendBuffers> smallBuffers;
    if (c.smallSendBuffers) smallBuffers.emplace();
    std::optional<ScopedWineServices> noEntry;
    if (!c.servicesEntry) noEntry.emplace("echo 7/tcp\n");
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(WithPort(arg));
    const ExtRun r = RunExt(args);
    SCOPED_TRACE(r.message);
    EXPECT_EQ(r.statusName, c.status);
    EXPECT_EQ(r.step, c.step);
    EXPECT_EQ(r.systemError, c.systemError);
    EXPECT_EQ(r.classicResult, c.classicResult);
    EXPECT_EQ(r.address, WithPort(c.address));
    EXPECT_EQ(r.value, c.value);
    EXPECT_NE(r.message, "");
    EXPECT_EQ(r.handlesLeft, 0) << "the call left handles open";
}

const std::vector<std::string> kRemote{"remote", "host=127.0.0.1", "selector=3", "text1=6162", "text3=78797a",
                                       "byte1=1", "byte2=7"};
const std::vector<std::string> kTestSend{"test-send", "host=127.0.0.1", "values=1,2,3,-1"};

std::vector<std::string> With(std::vector<std::string> base, const std::vector<std::string>& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtOutcome,
    ::testing::Values(
        OutcomeCase{"answered_77", Script{Send(Reply(1, 77))}, {}, kRemote, "answered", "done", 0, 77,
                    "127.0.0.1:PORT", 77},
        OutcomeCase{"accepted", Script{Send(Reply(2, 0))}, {}, kTestSend, "answered", "done", 0, 0, "127.0.0.1:PORT"},
        OutcomeCase{"not_accepted_by_the_service", Script{Send(Reply(2, 3))}, {}, kTestSend, "answered", "done", 0,
                    -1, "127.0.0.1:PORT", 3},
        OutcomeCase{"no_services_entry", Script{Send(Reply(2, 0))}, {}, kTestSend, "no service", "service", 0, -1, "",
                    0, false},
        OutcomeCase{"no_services_entry_remote", Script{Send(Reply(1, 0))}, {}, kRemote, "no service", "service", 0, 8,
                    "", 0, false},
        OutcomeCase{"port_given_needs_no_entry", Script{Send(Reply(2, 0))}, {}, With(kTestSend, {"port=PORT"}),
                    "answered", "done", 0, 0, "127.0.0.1:PORT", 0, false},
        OutcomeCase{"unresolvable", std::nullopt, {}, With(kRemote, {"host=no-such-host.invalid"}), "unresolved",
                    "resolve", 0, 2, ""},
        OutcomeCase{"unresolvable_under_a_call_limit", std::nullopt, {},
                    With(kRemote, {"host=no-such-host.invalid", "timeout=5000"}), "unresolved", "resolve", 0, 2, ""},
        OutcomeCase{"refused", std::nullopt, {}, kTestSend, "refused", "connect", kRefused, -1, "127.0.0.1:PORT"},
        OutcomeCase{"refused_under_limits_and_a_token", std::nullopt, {},
                    With(kTestSend, {"timeout=5000", "connect=2000", "cancel-after=60000"}), "refused", "connect",
                    kRefused, -1, "127.0.0.1:PORT"},
        OutcomeCase{"name_narrowed_to_ipv4", Script{Send(Reply(2, 0))}, {},
                    With(kTestSend, {"host=dual.sandbox.test", "family=4"}), "answered", "done", 0, 0,
                    "127.0.0.1:PORT"},
        OutcomeCase{"send_limit", Script{Pause(3000)}, PeerOptions{.readRequest = false, .receiveBuffer = 1024},
                    With(kRemote, {"text1=*60000:61", "io=500"}), "timed out", "send", 0, 2, "127.0.0.1:PORT", 0, true,
                    false, true},
        // The peer stops reading, then resets while the request waits to go on.
        OutcomeCase{"reset_while_the_send_waits", Script{Pause(1000), ResetNow()},
                    PeerOptions{.readRequest = false, .receiveBuffer = 1024},
                    With(kRemote, {"text1=*60000:61", "io=20000"}), "closed", "send", 10054, 2, "127.0.0.1:PORT", 0,
                    true, false, true},
        OutcomeCase{"connect_limit", Script{Send(Reply(2, 0))}, PeerOptions{.backlog = 0, .startDelayMs = 3000},
                    With(kTestSend, {"connect=500"}), "timed out", "connect", 0, -1, "127.0.0.1:PORT", 0, true, true},
        OutcomeCase{"silent", Script{Pause(3000)}, {}, With(kTestSend, {"io=500"}), "timed out", "receive", 0, -1,
                    "127.0.0.1:PORT"},
        OutcomeCase{"silent_after_the_header", Script{Send(Frame(2, 4, {})), Pause(3000)}, {},
                    With(kTestSend, {"io=500"}), "timed out", "receive", 0, -1, "127.0.0.1:PORT"},
        OutcomeCase{"closed_before_the_reply", Script{CloseNow()}, {}, kTestSend, "closed", "receive", 0, -1,
                    "127.0.0.1:PORT"},
        OutcomeCase{"closed_after_the_header", Script{Send(Frame(1, 4, {})), CloseNow()}, {}, kRemote, "closed",
                    "receive", 0, 2, "127.0.0.1:PORT"},
        OutcomeCase{"body_length_0", Script{Send(Frame(2, 0, {}))}, {}, kTestSend, "bad reply", "receive", 0, -1,
                    "127.0.0.1:PORT"},
        OutcomeCase{"body_length_6", Script{Send(Frame(1, 6, Bytes(6, 0)))}, {}, kRemote, "bad reply", "receive", 0,
                    2, "127.0.0.1:PORT"},
        OutcomeCase{"reply_of_the_other_type", Script{Send(Reply(1, 4))}, {}, kTestSend, "bad reply", "receive", 0,
                    -1, "127.0.0.1:PORT", 4}),
    [](const auto& info) { return std::string(info.param.name); });

// A reset reaches a Wine program as an orderly close (recv gives 0) or as
// WSAECONNRESET; either way the peer is gone before the reply.
TEST(ExtOutcomeReset, IsClosedAtTheReceive) {
    ScriptedPeer peer(ServicePort(), Script{ResetNow()});
    const ExtRun r = RunExt(kTestSend);
    EXPECT_EQ(r.statusName, "closed") << r.message;
    EXPECT_EQ(r.step, "receive");
    EXPECT_TRUE(r.systemError == 0 || r.systemError == 10054) << r.systemError;
}

TEST(ExtMessage, SaysStepAddressAndTheErrorsName) {
    const ExtRun r = RunExt(kTestSend);  // nothing listens
    EXPECT_EQ(r.message, WithPort("connect to 127.0.0.1:PORT: refused (WSAECONNREFUSED)"));
}

// ---------------------------------------------------------------------------
// IPv6: the literal "::1", where Wine's sockets speak IPv6.

// Whether this Wine has IPv6 sockets: a refused connect to [::1] says so,
// a failure to make the socket says not.
bool WineSpeaksIpv6(std::string* why) {
    const ExtRun r = RunExt(With(kTestSend, {"host=::1"}));
    if (r.statusName == "refused") return true;
    *why = "Wine gave no IPv6 connection to [::1] here (" + r.statusName + " at " + r.step + ": " + r.message + ")";
    return false;
}

TEST(ExtIpv6, LiteralLoopbackIsRefusedAndAnswered) {
    std::string why;
    if (!WineSpeaksIpv6(&why)) GTEST_SKIP() << why;
    const ExtRun refused = RunExt(With(kTestSend, {"host=::1"}));
    EXPECT_EQ(refused.step, "connect");
    EXPECT_EQ(refused.systemError, kRefused);
    EXPECT_EQ(refused.address, WithPort("[::1]:PORT"));
    EXPECT_EQ(refused.message, WithPort("connect to [::1]:PORT: refused (WSAECONNREFUSED)"));

    ScriptedPeer peer(ServicePort(), Script{Send(Reply(1, 6))}, PeerOptions{.ipv6 = true});
    const ExtRun answered = RunExt(With(kRemote, {"host=::1"}));
    EXPECT_EQ(answered.statusName, "answered") << answered.message;
    EXPECT_EQ(answered.value, 6);
    EXPECT_EQ(answered.address, WithPort("[::1]:PORT"));
    peer.Stop();
    ASSERT_EQ(peer.Requests().size(), 1u);
    EXPECT_EQ(ToHex(peer.Requests()[0]), kRemoteRequestHex);
}

// The name gives ::1 first; nothing listens there, so 127.0.0.1 is tried next.
TEST(ExtIpv6, EveryAddressOfTheNameIsTriedInTurn) {
    std::string why;
    if (!WineSpeaksIpv6(&why)) GTEST_SKIP() << why;
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(2, 0))});
    const ExtRun r = RunExt(With(kTestSend, {"host=dual.sandbox.test"}));
    EXPECT_EQ(r.statusName, "answered") << r.message;
    EXPECT_EQ(r.address, WithPort("127.0.0.1:PORT"));
    const ExtRun v6 = RunExt(With(kTestSend, {"host=dual.sandbox.test", "family=6"}));
    EXPECT_EQ(v6.statusName, "refused") << v6.message;
    EXPECT_EQ(v6.address, WithPort("[::1]:PORT"));
}

// ---------------------------------------------------------------------------
// Limits of about half a second end the call within 0.5 to 1.5 s (Wine
// starts slowly, so the bound is generous), whatever the service does.

struct LimitCase {
    const char* name;
    Script peer;
    PeerOptions peerOptions;
    std::vector<std::string> args;
    const char* status;
    const char* step;
    bool occupyBacklog = false;
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class ExtLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ExtLimit, EndsTheCallWithinItsBound) {
    const LimitCase& c = GetParam();
    ScriptedPeer peer(ServicePort(), c.peer, c.peerOptions);
    if (c.occupyBacklog) OccupyBacklog(ServicePort());
    const ExtRun r = RunExt(With(kTestSend, c.args));
    EXPECT_EQ(r.statusName, c.status) << r.message;
    EXPECT_EQ(r.step, c.step) << r.message;
    EXPECT_GE(r.measuredMs, 500);
    EXPECT_LE(r.measuredMs, 1500);
    EXPECT_GE(r.elapsedMs, 500);
    EXPECT_LE(r.elapsedMs, r.measuredMs + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtLimit,
    ::testing::Values(
        LimitCase{"wait_limit_silent_peer", {Pause(3000)}, {}, {"io=500"}, "timed out", "receive"},
        LimitCase{"call_limit_silent_peer", {Pause(3000)}, {}, {"timeout=500"}, "timed out", "receive"},
        LimitCase{"call_limit_over_pieces", SendInPieces(Reply(2, 0), {2, 2, 2, 2, 2}, 200), {}, {"timeout=500"},
                  "timed out", "receive"},
        LimitCase{"call_limit_at_the_connect", {Send(Reply(2, 0))}, PeerOptions{.backlog = 0, .startDelayMs = 3000},
                  {"timeout=500"}, "timed out", "connect", true},
        LimitCase{"call_limit_with_a_token", {Pause(3000)}, {}, {"timeout=500", "cancel-after=60000"}, "timed out",
                  "receive"},
        LimitCase{"pause_shortened_to_the_call_limit", {Send(Reply(2, 0))}, {}, {"timeout=500", "pause=5000"},
                  "answered", "done"},
        LimitCase{"pause_as_asked", {Send(Reply(2, 0))}, {}, {"pause=500"}, "answered", "done"}),
    [](const auto& info) { return std::string(info.param.name); });

// One close and one pause of the default 100 ms (the classic pauses twice).
TEST(ExtPause, OneCloseAndOnePause) {
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(2, 0))});
    const ExtRun r = RunExt(kTestSend);
    EXPECT_EQ(r.statusName, "answered") << r.message;
    EXPECT_GE(r.measuredMs, 100);
    EXPECT_LT(r.measuredMs, 190);
}

// ---------------------------------------------------------------------------
// Cancellation from another thread, at each wait, ends the call promptly
// (the interface promises 50 ms; 1 s here, for a loaded machine), with the
// call's socket closed.

struct CancelCase {
    const char* name;
    Script peer;
    PeerOptions peerOptions;
    std::vector<std::string> args;  // the call, before the limit and the token
    const char* step;               // where the call was waiting
    bool occupyBacklog = false;
    bool smallSendBuffers = false;  // a large request must wait for the peer
};

void PrintTo(const CancelCase& c, std::ostream* out) { *out << c.name; }

class ExtCancel : public ::testing::TestWithParam<CancelCase> {};

TEST_P(ExtCancel, EndsTheWaitPromptly) {
    const CancelCase& c = GetParam();
    ScriptedPeer peer(ServicePort(), c.peer, c.peerOptions);
    if (c.occupyBacklog) OccupyBacklog(ServicePort());
    std::optional<ScopedSmallSendBuffers> smallBuffers;
    if (c.smallSendBuffers) smallBuffers.emplace();
    // Only the cancel can end it early: every wait may last 30 s.
    const ExtRun r = RunExt(With(c.args, {"io=30000", "cancel-after=300"}));
    EXPECT_EQ(r.statusName, "cancelled") << r.message;
    EXPECT_EQ(r.step, c.step);
    EXPECT_EQ(r.systemError, 0);
    ASSERT_GE(r.afterTriggerMs, 0) << "the call returned before the trigger";
    EXPECT_LT(r.afterTriggerMs, 1000);
    EXPECT_EQ(r.handlesLeft, 0) << "the cancelled call left its socket open";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtCancel,
    ::testing::Values(
        CancelCase{"connect", {Send(Reply(2, 0))}, PeerOptions{.backlog = 0, .startDelayMs = 3000}, kTestSend,
                   "connect", true},
        CancelCase{"send", {Pause(3000)}, PeerOptions{.readRequest = false, .receiveBuffer = 1024},
                   With(kRemote, {"text1=*60000:63"}), "send", false, true},
        CancelCase{"receive", {Pause(3000)}, {}, kTestSend, "receive"},
        CancelCase{"receive_after_the_header", {Send(Frame(2, 4, {})), Pause(3000)}, {}, kTestSend, "receive"},
        CancelCase{"receive_under_a_call_limit", {Pause(3000)}, {}, With(kTestSend, {"timeout=20000"}), "receive"}),
    [](const auto& info) { return std::string(info.param.name); });

// One token ends every call that waits with it, each promptly.
TEST(ExtCancelToken, OneTokenEndsEveryCallThatUsesIt) {
    constexpr int kCalls = 8;
    ScriptedPeer peer(ServicePort(), Script{Pause(3000)}, PeerOptions{.servers = kCalls});
    const ProbeRun run = RunProbe("ext_probe", With({"threads", std::to_string(kCalls)},
                                                    With(kTestSend, {"io=30000", "cancel-after=500"})));
    ASSERT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.lines.size(), static_cast<std::size_t>(kCalls));
    for (const std::string& line : run.lines) {
        const std::size_t space = line.rfind(' ');
        ASSERT_NE(space, std::string::npos) << line;
        EXPECT_EQ(line.substr(0, space), "cancelled") << line;
        const std::string after = line.substr(space + 1);
        ASSERT_NE(after, "-") << "a call returned before the trigger";
        EXPECT_LT(std::stol(after), 1000) << line;
    }
    peer.Stop();
    EXPECT_EQ(peer.Connections(), kCalls);
}

TEST(ExtCancelToken, TriggeredBeforeTheCallSendsNothing) {
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(2, 0))});
    const ExtRun r = RunExt(With(kTestSend, {"cancelled"}));
    EXPECT_EQ(r.statusName, "cancelled");
    EXPECT_EQ(r.address, "");
    peer.Stop();
    EXPECT_EQ(peer.Connections(), 0);
}

// Cancelled during the pause after the close, the answer stands.
TEST(ExtCancelToken, DuringThePauseKeepsTheAnswer) {
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(2, 0))});
    const ExtRun r = RunExt(With(kTestSend, {"pause=30000", "cancel-after=300"}));
    EXPECT_EQ(r.statusName, "answered") << r.message;
    EXPECT_LT(r.measuredMs, 5000);
}

// ---------------------------------------------------------------------------
// Arguments: refused before anything is sent; texts sent as counted bytes.

TEST(ExtArguments, OutOfRangeSendsNothing) {
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(1, 0))});
    const struct {
        std::vector<std::string> args;
        int classicResult;
    } cases[] = {
        {With(kRemote, {"selector=0"}), -1},
        {With(kRemote, {"selector=9"}), -1},
        {With(kRemote, {"byte1=256"}), 2},
        {With(kRemote, {"byte2=-1"}), 2},
        {With(kTestSend, {"port=70000"}), -1},
        {With(kTestSend, {"family=5"}), -1},
    };
    for (const auto& c : cases) {
        const ExtRun r = RunExt(c.args);
        EXPECT_EQ(r.statusName, "bad argument") << c.args.back();
        EXPECT_EQ(r.step, "arguments") << c.args.back();
        EXPECT_EQ(r.classicResult, c.classicResult) << c.args.back();
    }
    peer.Stop();
    EXPECT_EQ(peer.Connections(), 0);
}

TEST(ExtWire, ZeroBytesInTextsAreSent) {
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(1, 5))});
    const ExtRun r = RunExt({"remote", "host=127.0.0.1", "selector=2", "text1=610062", "text2=00", "text3=null",
                             "byte1=0", "byte2=255"});
    EXPECT_EQ(r.statusName, "answered") << r.message;
    EXPECT_EQ(r.value, 5);
    peer.Stop();
    ASSERT_EQ(peer.Requests().size(), 1u);
    EXPECT_EQ(ToHex(peer.Requests()[0]), "00 00 00 01 00 10 00 00 00 02 00 03 61 00 62 00 01 00 00 00 00 FF");
}

// The same requests through both DLLs: the same bytes on the wire.
TEST(ExtWire, SameFramesAsTheClassicCalls) {
    ScriptedPeer peer(ServicePort(), [](const Bytes& request) {
        return request.size() >= 4 && request[3] == 1 ? Script{Send(Reply(1, 5))} : Script{Send(Reply(2, 0))};
    });
    EXPECT_EQ(windows_driver::ProbeResult("dll_probe", {"remote", "3", "=ab", "=127.0.0.1", "=", "=xyz", "257", "7"}),
              5);
    EXPECT_EQ(RunExt(kRemote).statusName, "answered");
    EXPECT_EQ(windows_driver::ProbeResult("dll_probe", {"test-send", "=127.0.0.1", "1", "2", "3", "-1"}), 0);
    EXPECT_EQ(RunExt(kTestSend).statusName, "answered");
    peer.Stop();
    const std::vector<Bytes> requests = peer.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(ToHex(requests[0]), kRemoteRequestHex);
    EXPECT_EQ(ToHex(requests[1]), kRemoteRequestHex);
    EXPECT_EQ(ToHex(requests[2]), kTestSendHex);
    EXPECT_EQ(ToHex(requests[3]), kTestSendHex);
}

}  // namespace
