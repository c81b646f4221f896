// SPDX-License-Identifier: MIT
// The Windows back end's socket result codes under Wine, through
// socket_probe.exe (the library's internal classes): waits that run out,
// peers that close or reset, refused connections, names that do not resolve.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/sandbox.h"
#include "support/scripted_peer.h"
#include "wine_probe.h"

namespace {

using namespace testing_support;
using windows_driver::ProbeResult;
using windows_driver::ProbeRun;
using windows_driver::RunProbe;

// The probe's request: a remote request with one text of 0 bytes.
constexpr int kRequestSize = 18;

struct ExchangeCase {
    const char* name;
    Script script;
    int receive;          // ReceiveFrame's result
    const char* buffer;   // the bytes received, as the probe prints them
};

// `count` urgent bytes, `ms` apart, then a close.
Script UrgentBytes(int count, int ms) {
    Script script;
    for (int i = 0; i < count; ++i) {
        script.push_back(SendUrgent(Bytes{0x55}));
        script.push_back(Pause(ms));
    }
    script.push_back(CloseNow());
    return script;
}

class SocketExchange : public ::testing::TestWithParam<ExchangeCase> {};

TEST_P(SocketExchange, ReceiveFrameReportsTheDocumentedCode) {
    const ExchangeCase& c = GetParam();
    ScriptedPeer peer(ServicePort(), c.script);
    const ProbeRun run = RunProbe("socket_probe", {"exchange", "1", "0"});
    ASSERT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.lines.size(), 3u);
    EXPECT_EQ(run.lines[0], std::to_string(kRequestSize));
    EXPECT_EQ(run.lines[1], std::to_string(c.receive));
    EXPECT_EQ(run.lines[2], c.buffer);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SocketExchange,
    ::testing::Values(
        ExchangeCase{"reply", {Send(Reply(1, 5))}, 10, "00000001000400000005"},
        // Each piece arrives within the limit of 1 s although all take 1.2 s.
        ExchangeCase{"header_in_pieces", SendInPieces(Reply(1, 5), {2, 4, 4}, 600), 10, "00000001000400000005"},
        ExchangeCase{"body_length_0_needs_no_second_wait", {Send(Frame(1, 0, {})), Pause(2000)}, 6, "000000010000"},
        ExchangeCase{"longer_frame_received_whole", {Send(Frame(1, 6, Bytes(6, 0xAB)))}, 12, "000000010006ABABABABABAB"},
        ExchangeCase{"nothing_beyond_the_frame_is_consumed", {Send(Reply(1, 6)), Send(Bytes{0xFF})}, 10,
                     "00000001000400000006"},
        ExchangeCase{"silent_peer_times_out", {Pause(2000)}, -2, ""},
        ExchangeCase{"silence_after_the_header_times_out", {Send(Frame(1, 4, {})), Pause(2000)}, -2, "000000010004"},
        // Urgent data is no reply: the wait for one runs out although the
        // peer keeps sending urgent bytes (waits that returned on each would
        // start afresh and last until the peer closes).
        ExchangeCase{"urgent_bytes_are_no_reply", UrgentBytes(10, 300), -2, ""},
        // No case for a reset: Wine reports it as an orderly close (recv gives
        // 0), where Windows gives WSAECONNRESET; either way the request fails.
        ExchangeCase{"three_bytes_then_close", {Send(Bytes{0, 0, 0}), CloseNow()}, -1, "000000"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SocketSend, PeerThatNeverReadsEndsTheExchangeWithinTheLimit) {
    ScriptedPeer peer(ServicePort(), Script{Pause(4000)}, PeerOptions{.readRequest = false, .receiveBuffer = 1024});
    const ProbeRun run = RunProbe("socket_probe", {"exchange", "1", std::to_string(65535 - 12)});
    ASSERT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.lines.size(), 3u);
    // Either the send runs out of time, or the frame fits the buffers on the
    // way and the wait for the reply does.
    const bool sendTimedOut = run.lines[0] == "-2";
    EXPECT_TRUE(sendTimedOut || run.lines[0] == std::to_string(65535 + 6)) << run.lines[0];
    if (!sendTimedOut) {
        EXPECT_EQ(run.lines[1], "-2");
    }
}

// Sockets are made so that no child process inherits them: at once where
// Windows knows WSA_FLAG_NO_HANDLE_INHERIT, afterwards where it refuses the
// flag (before 7 SP1; socket_probe's "old" system refuses it the same way),
// and the request works either way.
struct InheritanceCase {
    const char* name;
    const char* system;  // old: the flag is refused
    std::vector<std::string> lines;
};

class SocketCreation : public ::testing::TestWithParam<InheritanceCase> {};

TEST_P(SocketCreation, NoSocketIsInheritable) {
    const InheritanceCase& c = GetParam();
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(1, 5))});
    const ProbeRun run = RunProbe("socket_probe", {"inheritance", c.system});
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines, c.lines);
}

// The last line: flagged creations refused, sockets inheritable when closed,
// sockets closed.
INSTANTIATE_TEST_SUITE_P(
    Cases, SocketCreation,
    ::testing::Values(
        InheritanceCase{"exchange", "new", {"18", "10", "00000001000400000005", "0 0 1"}},
        InheritanceCase{"exchange_flag_refused", "old", {"18", "10", "00000001000400000005", "1 0 1"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SocketConnect, RefusedKeepsItsCodeAndAnUnresolvableNameIsAPlainError) {
    const std::string port = std::to_string(ServicePort());  // nobody listens there
    EXPECT_EQ(ProbeResult("socket_probe", {"connect", "127.0.0.1", port}), -10061);
    EXPECT_EQ(ProbeResult("socket_probe", {"connect", "localhost", port}), -10061);
    EXPECT_EQ(ProbeResult("socket_probe", {"connect", "no-such-host.invalid", port}), -3);
}

}  // namespace
