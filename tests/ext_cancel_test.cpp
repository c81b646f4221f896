// SPDX-License-Identifier: MIT
// Cancelling a call of the second interface: from another thread at each
// wait, from a signal handler, before the call, and the token's reset.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "rovuzozivoze_ext.h"
#include "support/bytes.h"
#include "support/sandbox.h"
#include "support/scripted_peer.h"

namespace {

using namespace testing_support;
using namespace std::chrono_literals;
using std::chrono::steady_clock;

// Checks that a triggered cancel token ends calls that are waiting, stops calls not yet begun, and
// leaves an answer already received intact. Token owns one rvz_cancel for the length of a test,
// and the calls borrow it through rvz_options. The tests start a scripted peer that stalls or
// answers, make a call, and trigger the token after 300 ms from a second thread or a signal
// handler, or before the call. Helper threads are joined before the token goes out of scope, so
// none of them can touch a freed token.
struct Token {
    rvz_cancel* cancel = rvz_cancel_new();
    ~Token() { rvz_cancel_free(cancel); }
};

struct WaitCase {
    const char* name;
    Script peer;
    PeerOptions peerOptions;
    // Fills the listen queue before the call, so that its connect has to wait instead of
    // completing.
    bool occupyBacklog = false;
    std::size_t text1 = 1;
    rvz_step step;  // where the call was waiting
};

void PrintTo(const WaitCase& c, std::ostream* out) { *out << c.name; }

class CancelAt : public ::testing::TestWithParam<WaitCase> {};

TEST_P(CancelAt, EndsTheWaitPromptlyWithItsSocketClosed) {
    const WaitCase& c = GetParam();
    const std::uint16_t port = ServicePort();
    // With small send buffers the 60000 bytes of the send case cannot all be taken by the kernel,
    // so the call really blocks in its send step.
    LimitSendBuffers(4096);
    Token token;
    ASSERT_NE(token.cancel, nullptr);
    // Counted before the peer starts and compared after it stops, so a socket left open by the
    // cancelled call shows up as a difference.
    const int descriptors = OpenDescriptors();
    ScriptedPeer peer(port, c.peer, c.peerOptions);
    if (c.occupyBacklog) OccupyBacklog(port);
    rvz_options options;
    rvz_options_init(&options);
    options.host = "127.0.0.1";
    options.cancel = token.cancel;
    options.io_timeout_ms = 30000;  // only the cancel can end it early
    steady_clock::time_point triggered;
    std::thread canceller([&] {
        std::this_thread::sleep_for(300ms);
        // Written by the canceller and read only after join, which orders the two accesses without
        // a lock.
        triggered = steady_clock::now();
        rvz_cancel_trigger(token.cancel);
    });
    const std::string text1(c.text1, 'c');
    rvz_outcome out;
    const rvz_status status =
        rvz_remote_request(&options, 1, text1.data(), text1.size(), nullptr, 0, nullptr, 0, 0, 0, &out);
    // Taken before the join, so the time spent joining is not charged to the call.
    const auto returned = steady_clock::now();
    canceller.join();
    EXPECT_EQ(status, RVZ_CANCELLED) << out.message;
    EXPECT_EQ(out.step, c.step);
    // Generous for a loaded machine; without the cancel it would wait 30 s.
    EXPECT_LT(returned - triggered, 1s);
    peer.Stop();  // the peer's own descriptors go with it
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

// The peers stall for 1500 ms, well past the trigger at 300 ms, so the call is still waiting when
// the cancel comes. In the last row the header announces 4 body bytes that are not sent, which
// puts the wait inside the reply instead of before it.
INSTANTIATE_TEST_SUITE_P(
    Cases, CancelAt,
    ::testing::Values(
        WaitCase{"connect", {Send(Reply(1, 0))}, PeerOptions{.backlog = 0, .startDelayMs = 1500}, true, 1,
                 RVZ_STEP_CONNECT},
        WaitCase{"send", {Pause(1500)}, PeerOptions{.readRequest = false, .receiveBuffer = 1024}, false, 60000,
                 RVZ_STEP_SEND},
        WaitCase{"receive", {Pause(1500)}, {}, false, 1, RVZ_STEP_RECEIVE},
        WaitCase{"receive_after_the_header", {Send(Frame(1, 4, {})), Pause(1500)}, {}, false, 1, RVZ_STEP_RECEIVE}),
    [](const auto& info) { return std::string(info.param.name); });

rvz_options Options(rvz_cancel* cancel) {
    rvz_options options;
    rvz_options_init(&options);
    // The options hold only a pointer to the name; a string literal outlives the returned copy.
    options.host = "127.0.0.1";
    options.cancel = cancel;
    return options;
}

TEST(Cancel, ATriggeredTokenSendsNothingUntilReset) {
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(2, 0))});
    Token token;
    const rvz_options options = Options(token.cancel);
    rvz_cancel_trigger(token.cancel);
    rvz_outcome out;
    EXPECT_EQ(rvz_test_send(&options, 0, 0, 0, 0, &out), RVZ_CANCELLED);
    EXPECT_EQ(rvz_test_send(&options, 0, 0, 0, 0, &out), RVZ_CANCELLED);  // stays triggered
    EXPECT_EQ(std::string(out.address), "");
    rvz_cancel_reset(token.cancel);
    EXPECT_EQ(rvz_test_send(&options, 0, 0, 0, 0, &out), RVZ_ANSWERED) << out.message;
    peer.Stop();
    // The two cancelled calls made no connection; the only one counted is the call after the
    // reset.
    EXPECT_EQ(peer.Connections(), 1);
}

TEST(Cancel, DuringThePauseKeepsTheAnswer) {
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(2, 0))});
    Token token;
    rvz_options options = Options(token.cancel);
    // The answer is in well before the trigger at 300 ms, so the cancel falls into this pause.
    // Returning in under 5 s shows the pause was cut, while the status stays RVZ_ANSWERED.
    options.close_pause_ms = 30000;
    std::thread canceller([&] {
        std::this_thread::sleep_for(300ms);
        rvz_cancel_trigger(token.cancel);
    });
    const auto start = steady_clock::now();
    EXPECT_EQ(rvz_test_send(&options, 0, 0, 0, 0, nullptr), RVZ_ANSWERED);
    EXPECT_LT(steady_clock::now() - start, 5s);
    canceller.join();
}

// A signal handler receives only the signal number, so the token has to reach it through a global,
// set before the handler is installed.
rvz_cancel* g_signalled = nullptr;

extern "C" void TriggerFromHandler(int) { rvz_cancel_trigger(g_signalled); }

TEST(Cancel, FromASignalHandler) {
    ScriptedPeer peer(ServicePort(), Script{Pause(5000)});
    Token token;
    g_signalled = token.cancel;
    struct sigaction action {};
    action.sa_handler = TriggerFromHandler;
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    const pthread_t caller = pthread_self();
    std::thread signaller([caller, &peer] {
        // Once the peer has the request, the call waits for the reply.
        while (peer.Requests().empty()) std::this_thread::sleep_for(5ms);
        pthread_kill(caller, SIGUSR1);
    });
    const rvz_options options = Options(token.cancel);
    const auto start = steady_clock::now();
    EXPECT_EQ(rvz_test_send(&options, 0, 0, 0, 0, nullptr), RVZ_CANCELLED);
    EXPECT_LT(steady_clock::now() - start, 3s);
    signaller.join();
    sigaction(SIGUSR1, &previous, nullptr);
}

// Four calls, each shown waiting for its reply (the peer holds all four
// connections) before the one trigger: each ends cancelled at the receive,
// not at its start.
TEST(Cancel, OneTokenEndsEveryCallThatUsesIt) {
    ScriptedPeer peer(ServicePort(), Script{Pause(5000)}, PeerOptions{.servers = 4});
    Token token;
    const rvz_options options = Options(token.cancel);
    rvz_outcome outcomes[4];
    std::vector<std::thread> callers;
    for (rvz_outcome& out : outcomes) {
        callers.emplace_back([&options, &out] { rvz_test_send(&options, 0, 0, 0, 0, &out); });
    }
    // The peer reads each request before it holds the line: all four wait
    // (a call that never got there fails the steps below).
    const auto limit = steady_clock::now() + 10s;
    while (peer.Requests().size() < 4 && steady_clock::now() < limit) std::this_thread::sleep_for(5ms);
    rvz_cancel_trigger(token.cancel);
    for (std::thread& caller : callers) caller.join();
    for (const rvz_outcome& out : outcomes) {
        EXPECT_EQ(out.status, RVZ_CANCELLED);
        EXPECT_EQ(out.step, RVZ_STEP_RECEIVE);
    }
}

}  // namespace
