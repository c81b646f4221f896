// SPDX-License-Identifier: MIT
// The event-loop interface against scripted peers (inside the sandbox):
// many requests on one handle routed to their own outcomes, a caller's own
// poll loop, tokens shared across handles and threads, the end of a handle
// with requests running, and running out of descriptors.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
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

struct Handle {
    Handle() : multi(rvz_multi_new()) {}
    ~Handle() { rvz_multi_free(multi); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    rvz_multi* multi;
};

rvz_options OptionsFor(std::uint16_t port) {
    rvz_options options;
    rvz_options_init(&options);
    options.host = "127.0.0.1";
    options.port = port;
    return options;
}

// Drives `multi` with a poll loop of the caller's own on rvz_multi_fd and
// rvz_multi_timeout_ms until every request has given its outcome; the
// outcomes by their `user`.
std::map<void*, std::vector<rvz_outcome>> DriveWithPoll(rvz_multi* multi) {
    std::map<void*, std::vector<rvz_outcome>> outcomes;
    while (rvz_multi_running(multi) > 0) {
        pollfd entry{rvz_multi_fd(multi), POLLIN, 0};
        poll(&entry, 1, rvz_multi_timeout_ms(multi));
        rvz_multi_perform(multi);
        rvz_outcome out;
        void* user = nullptr;
        while (rvz_multi_next(multi, &out, &user) == 1) outcomes[user].push_back(out);
    }
    return outcomes;
}

// A peer that answers a remote request with its selector times 1000 plus
// the length of its first text, so that an answer tells which request it is.
Script AnswerNamingTheRequest(const Bytes& request) {
    const int selector = request[9];
    const int length = (request[10] << 8) | request[11];
    return Script{Send(Reply(1, selector * 1000 + length))};
}

// Thirty requests at once to three peers: one that answers, one port where
// nothing listens, one that never answers. Each request ends with exactly
// one outcome of its own, under its own limit.
TEST(Multi, ManyRequestsToMixedPeersEachGetTheirOwnOutcome) {
    const std::uint16_t answering = ServicePort();
    const std::uint16_t refusing = static_cast<std::uint16_t>(answering + 1);
    const std::uint16_t silent = static_cast<std::uint16_t>(answering + 2);
    ScriptedPeer answers(answering, AnswerNamingTheRequest, PeerOptions{.servers = 10});
    ScriptedPeer silence(silent, Script{Pause(5000)}, PeerOptions{.servers = 10});
    Handle handle;
    ASSERT_NE(handle.multi, nullptr);
    int users[30];
    for (int i = 0; i < 30; ++i) {
        rvz_options options = OptionsFor(i % 3 == 0 ? answering : i % 3 == 1 ? refusing : silent);
        options.io_timeout_ms = 400;
        const std::string text(static_cast<std::size_t>(i), 't');
        ASSERT_EQ(rvz_multi_remote_request(handle.multi, &options, 1 + i % 8, text.data(), text.size(), nullptr, 0,
                                           nullptr, 0, 0, 0, &users[i]),
                  0);
    }
    EXPECT_EQ(rvz_multi_running(handle.multi), 30u);
    const auto outcomes = DriveWithPoll(handle.multi);
    ASSERT_EQ(outcomes.size(), 30u);
    for (int i = 0; i < 30; ++i) {
        const auto found = outcomes.find(&users[i]);
        ASSERT_NE(found, outcomes.end()) << i;
        ASSERT_EQ(found->second.size(), 1u) << i;
        const rvz_outcome& out = found->second[0];
        switch (i % 3) {
            case 0:
                EXPECT_EQ(out.status, RVZ_ANSWERED) << i << ": " << out.message;
                EXPECT_EQ(out.value, (1 + i % 8) * 1000 + i) << i;
                break;
            case 1:
                EXPECT_EQ(out.status, RVZ_REFUSED) << i << ": " << out.message;
                EXPECT_EQ(out.system_error, ECONNREFUSED);
                break;
            default:
                EXPECT_EQ(out.status, RVZ_TIMED_OUT) << i << ": " << out.message;
                EXPECT_EQ(out.step, RVZ_STEP_RECEIVE) << i;
                break;
        }
    }
}

// A refused request gives its outcome like any other, and the handle's
// descriptor says so.
TEST(Multi, ABadArgumentIsOneOutcomeAndWakesTheDescriptor) {
    Handle handle;
    ASSERT_NE(handle.multi, nullptr);
    int user = 0;
    ASSERT_EQ(rvz_multi_remote_request(handle.multi, nullptr, 9, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, &user), 0);
    EXPECT_EQ(rvz_multi_running(handle.multi), 1u);
    EXPECT_EQ(rvz_multi_timeout_ms(handle.multi), 0);
    pollfd entry{rvz_multi_fd(handle.multi), POLLIN, 0};
    EXPECT_EQ(poll(&entry, 1, 0), 1);
    rvz_outcome out;
    void* given = nullptr;
    ASSERT_EQ(rvz_multi_next(handle.multi, &out, &given), 1);
    EXPECT_EQ(out.status, RVZ_BAD_ARGUMENT);
    EXPECT_EQ(out.step, RVZ_STEP_ARGUMENTS);
    EXPECT_EQ(out.classic_result, -1);
    EXPECT_EQ(given, &user);
    EXPECT_EQ(rvz_multi_next(handle.multi, &out, &given), 0);
    EXPECT_EQ(rvz_multi_running(handle.multi), 0u);
    rvz_multi_perform(handle.multi);
    EXPECT_EQ(poll(&entry, 1, 0), 0) << "nothing left to do";
    EXPECT_EQ(rvz_multi_wait(nullptr, 0), 0);
    EXPECT_EQ(rvz_multi_test_send(nullptr, nullptr, 0, 0, 0, 0, nullptr), -1);
}

// One token shared by requests on two handles driven by two threads ends
// those requests only; the others run to their own limit.
TEST(Multi, ASharedTokenCancelsOnlyTheRequestsThatUseIt) {
    const std::uint16_t port = ServicePort();
    ScriptedPeer silence(port, Script{Pause(5000)}, PeerOptions{.servers = 8});
    rvz_cancel* token = rvz_cancel_new();
    ASSERT_NE(token, nullptr);
    std::map<void*, std::vector<rvz_outcome>> results[2];
    int users[2][4];
    std::vector<std::thread> drivers;
    for (int h = 0; h < 2; ++h) {
        drivers.emplace_back([&, h] {
            Handle handle;
            for (int i = 0; i < 4; ++i) {
                rvz_options options = OptionsFor(port);
                options.io_timeout_ms = 1500;
                if (i % 2 == 0) options.cancel = token;
                rvz_multi_test_send(handle.multi, &options, 0, 0, 0, 0, &users[h][i]);
            }
            results[h] = DriveWithPoll(handle.multi);
        });
    }
    // Every request is waiting for its reply once the peer holds all eight.
    while (silence.Connections() < 8) std::this_thread::sleep_for(5ms);
    rvz_cancel_trigger(token);
    for (std::thread& driver : drivers) driver.join();
    for (int h = 0; h < 2; ++h) {
        for (int i = 0; i < 4; ++i) {
            const auto& list = results[h][&users[h][i]];
            ASSERT_EQ(list.size(), 1u);
            EXPECT_EQ(list[0].status, i % 2 == 0 ? RVZ_CANCELLED : RVZ_TIMED_OUT) << h << "/" << i;
            EXPECT_EQ(list[0].step, RVZ_STEP_RECEIVE);
        }
    }
    rvz_cancel_free(token);
}

// A request cancelled by its `user` ends at once as cancelled; the rest of
// the handle's requests run on.
TEST(Multi, CancellingByUserEndsOnlyThoseRequests) {
    const std::uint16_t port = ServicePort();
    ScriptedPeer silence(port, Script{Pause(5000)}, PeerOptions{.servers = 4});
    Handle handle;
    int chosen = 0;
    int others = 0;
    for (int i = 0; i < 4; ++i) {
        rvz_options options = OptionsFor(port);
        options.io_timeout_ms = 1500;
        rvz_multi_test_send(handle.multi, &options, 0, 0, 0, 0, i % 2 == 0 ? &chosen : &others);
    }
    // Every request sent (an accepted connection alone may still be at the
    // connect step on this side): each waits for its reply.
    while (silence.Requests().size() < 4) rvz_multi_wait(handle.multi, 50);
    EXPECT_EQ(rvz_multi_cancel(handle.multi, &chosen), 2);
    EXPECT_EQ(rvz_multi_cancel(handle.multi, &chosen), 0) << "ended already";
    EXPECT_EQ(rvz_multi_cancel(nullptr, &chosen), 0);
    auto outcomes = DriveWithPoll(handle.multi);
    ASSERT_EQ(outcomes[&chosen].size(), 2u);
    ASSERT_EQ(outcomes[&others].size(), 2u);
    for (const rvz_outcome& out : outcomes[&chosen]) {
        EXPECT_EQ(out.status, RVZ_CANCELLED);
        EXPECT_EQ(out.step, RVZ_STEP_RECEIVE);
    }
    for (const rvz_outcome& out : outcomes[&others]) EXPECT_EQ(out.status, RVZ_TIMED_OUT);
}

// Freeing a handle ends what runs on it: no descriptor is left, whether the
// request was connecting, waiting for its reply, or resolving a name.
TEST(Multi, FreeingAHandleWithRequestsRunningLeavesNothingBehind) {
    const std::uint16_t port = ServicePort();
    const int before = OpenDescriptors();
    {
        ScriptedPeer silence(port, Script{Pause(1000)}, PeerOptions{.servers = 4});
        Handle handle;
        for (int i = 0; i < 8; ++i) {
            rvz_options options = OptionsFor(port);
            if (i % 2 == 1) options.host = "localhost";  // through the resolver pool
            rvz_multi_test_send(handle.multi, &options, 0, 0, 0, 0, nullptr);
        }
        while (silence.Connections() < 4) rvz_multi_wait(handle.multi, 50);
        EXPECT_EQ(rvz_multi_running(handle.multi), 8u);
    }  // the handle first, then the peer with its ends of the connections
    // The resolver pool's threads stay; their look-ups hold no descriptor.
    EXPECT_EQ(OpenDescriptors(), before);
}

// With too few descriptors for every request, the ones without a socket end
// at the socket step with EMFILE, and the rest are answered.
TEST(Multi, OutOfDescriptorsIsAnOutcome) {
    const std::uint16_t port = ServicePort();
    ScriptedPeer answers(port, Script{Send(Reply(2, 0))}, PeerOptions{.servers = 8});
    Handle handle;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(OpenDescriptors() + 10);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    for (int i = 0; i < 40; ++i) {
        rvz_options options = OptionsFor(port);
        options.close_pause_ms = 0;
        rvz_multi_test_send(handle.multi, &options, 0, 0, 0, 0, nullptr);
    }
    setrlimit(RLIMIT_NOFILE, &saved);
    std::map<int, int> byStatus;
    for (const auto& [user, list] : DriveWithPoll(handle.multi)) {
        for (const rvz_outcome& out : list) {
            ++byStatus[out.status];
            if (out.status == RVZ_SYSTEM) {
                EXPECT_EQ(out.step, RVZ_STEP_SOCKET);
                EXPECT_EQ(out.system_error, EMFILE);
            }
        }
    }
    EXPECT_GT(byStatus[RVZ_SYSTEM], 0);
    EXPECT_GT(byStatus[RVZ_ANSWERED], 0);
    EXPECT_EQ(byStatus[RVZ_SYSTEM] + byStatus[RVZ_ANSWERED], 40);
}

}  // namespace
