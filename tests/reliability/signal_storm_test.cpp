// SPDX-License-Identifier: MIT
// A signal storm on the calling thread: a handler installed without
// SA_RESTART is hit every millisecond, so every blocking call the library
// makes (connect wait, send waits, receive waits, resolver, pauses) is
// interrupted again and again. Good exchanges must stay good, and waits
// with a limit must end by the limit, neither earlier nor much later.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "rovuzozivoze.h"
#include "rovuzozivoze/message.h"
#include "rovuzozivoze/socket.h"
#include "support/sandbox.h"
#include "support/scripted_peer.h"

namespace {

using namespace testing_support;
using namespace std::chrono_literals;
using std::chrono::steady_clock;

std::atomic<int> g_hits{0};

void CountHit(int) { g_hits.fetch_add(1, std::memory_order_relaxed); }

// Sends SIGUSR1 to `target` every millisecond until destroyed. The handler
// has no SA_RESTART, so interrupted calls fail with EINTR.
class SignalStorm {
public:
    explicit SignalStorm(pthread_t target) {
        struct sigaction action {};
        action.sa_handler = CountHit;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGUSR1, &action, &m_previous);
        g_hits = 0;
        m_thread = std::thread([this, target] {
            while (!m_stop.load()) {
                pthread_kill(target, SIGUSR1);
                std::this_thread::sleep_for(1ms);
            }
        });
    }
    ~SignalStorm() {
        m_stop = true;
        m_thread.join();
        sigaction(SIGUSR1, &m_previous, nullptr);
    }
    SignalStorm(const SignalStorm&) = delete;
    SignalStorm& operator=(const SignalStorm&) = delete;

    int Hits() const { return g_hits.load(); }

private:
    struct sigaction m_previous {};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// What a call made under the storm gave, how often the storm hit, and how
// long the call took.
struct StormedCall {
    int result;
    int hits;
    steady_clock::duration elapsed;
};

template <typename Call>
StormedCall UnderStorm(Call call) {
    const auto start = steady_clock::now();
    SignalStorm storm(pthread_self());
    const int result = call();
    return {result, storm.Hits(), steady_clock::now() - start};
}

constexpr int kAnswer = 4711;

struct GoodCase {
    const char* name;
    Script script;
    PeerOptions options;
    std::size_t textSize;
    bool slowConnect;
};

void PrintTo(const GoodCase& c, std::ostream* out) { *out << c.name; }

class StormOverGoodExchange : public ::testing::TestWithParam<GoodCase> {};

TEST_P(StormOverGoodExchange, StillGivesTheAnswer) {
    const GoodCase& c = GetParam();
    const std::uint16_t port = ServicePort();
    LimitSendBuffers(4096);  // a 60 KB request then needs many send waits
    ScriptedPeer peer(port, c.script, c.options);
    if (c.slowConnect) OccupyBacklog(port);
    const std::string text1(c.textSize, 's');
    // "localhost" takes the resolver into the storm as well.
    const StormedCall call =
        UnderStorm([&] { return ZEPSimRemoteReq(3, text1.c_str(), "localhost", "b", "c", 1, 2); });
    EXPECT_EQ(call.result, kAnswer);
    // Far fewer than one a millisecond on a loaded machine, but a storm still.
    EXPECT_GT(call.hits, 20) << "the storm did not reach the calling thread";
    // Interrupted pauses are resumed, not cut short: two closes, 100 ms each.
    EXPECT_GE(call.elapsed, 200ms);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StormOverGoodExchange,
    ::testing::Values(
        // The connect waits about a second for its SYN to be retransmitted.
        GoodCase{"slow_connect", {Send(Reply(1, kAnswer))}, PeerOptions{.backlog = 0, .startDelayMs = 300}, 8, true},
        // Nothing is read for 300 ms and then only through a 1 KB window.
        GoodCase{"slow_send", {Send(Reply(1, kAnswer))}, PeerOptions{.receiveBuffer = 1024, .startDelayMs = 300},
                 60000, false},
        GoodCase{"slow_reply", SendInPieces(Reply(1, kAnswer), std::vector<std::size_t>(10, 1), 30), PeerOptions{},
                 8, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct LimitCase {
    const char* name;
    Script script;
    PeerOptions options;
    std::size_t textSize;
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class StormOverLimitedWait : public ::testing::TestWithParam<LimitCase> {};

TEST_P(StormOverLimitedWait, EndsByTheLimitNeitherEarlierNorMuchLater) {
    const LimitCase& c = GetParam();
    LimitSendBuffers(4096);
    ScriptedPeer peer(ServicePort(), c.script, c.options);
    CSimMessage message;
    ASSERT_TRUE(message.BuildRemoteReq(1, std::string(c.textSize, 'w'), "127.0.0.1", "", "", 0, 0));
    constexpr int kLimit = 1;
    const StormedCall call = UnderStorm([&] { return message.Exchange(kLimit); });
    EXPECT_EQ(call.result, CSimMessage::SIM_FAILED);
    EXPECT_GT(call.hits, 100) << "the storm did not reach the calling thread";
    // Correctness bounds, not speed targets: an interruption taken for a
    // failure would end the wait early; a wait restarted with its full
    // limit after each signal would never end before the peer's 4 s.
    // A failed send closes once, a failed receive twice.
    const auto pause = std::chrono::milliseconds(CSimSocket::SIM_CLOSE_PAUSE_MS);
    EXPECT_GE(call.elapsed, std::chrono::seconds(kLimit) + pause);
    EXPECT_LT(call.elapsed, std::chrono::seconds(kLimit) + 2 * pause + 1s);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StormOverLimitedWait,
    ::testing::Values(LimitCase{"silent_peer", {Pause(4000)}, PeerOptions{}, 8},
                      LimitCase{"header_then_silence", {Send(Frame(1, 4, {})), Pause(4000)}, PeerOptions{}, 8},
                      LimitCase{"peer_never_reads",
                                {Pause(4000)},
                                PeerOptions{.readRequest = false, .receiveBuffer = 1024},
                                60000}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
