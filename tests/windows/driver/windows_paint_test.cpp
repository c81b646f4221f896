// SPDX-License-Identifier: MIT
// A GUI host's window while a request waits (paint_probe.exe under Wine, on
// the virtual display of scripts/test-windows): a long connect repaints the
// calling thread's window, one paint message per 2 s round, and dispatches
// nothing else; the waits for the reply dispatch nothing; a thread without
// a window is left alone.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "support/bytes.h"
#include "support/sandbox.h"
#include "support/scripted_peer.h"
#include "wine_probe.h"

namespace {

using namespace testing_support;
using windows_driver::ProbeRun;
using windows_driver::RunProbe;

constexpr int kAnswer = 77;
// The peer accepts nothing for this long, and its listen queue (one place)
// is already taken, so the probe's connection attempts go unanswered: the
// connect completes at the first retry of the SYN after it, about 7 s in.
constexpr int kAcceptAfterMs = 5000;

// Takes the one place of the peer's listen queue: connected and closed at
// once, it stays queued until the peer accepts it.
void FillListenQueue(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const int rc = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    close(fd);
    if (rc != 0) throw std::runtime_error("cannot take the listen queue's place");
}

struct WindowCounts {
    int result = 0;
    long ms = 0;
    int paints = 0;
    int timers = 0;
    int privates = 0;
    int privateQueued = 0;
};

WindowCounts RunPaintProbe(const char* mode) {
    const ProbeRun run = RunProbe("paint_probe", {mode});
    if (run.exitCode != 0 || run.lines.size() != 6) {
        throw std::runtime_error(std::string("paint_probe ") + mode + " exited with " + std::to_string(run.exitCode));
    }
    return {std::stoi(run.lines[0]), std::stol(run.lines[1]), std::stoi(run.lines[2]),
            std::stoi(run.lines[3]),  std::stoi(run.lines[4]), std::stoi(run.lines[5])};
}

// Nothing but paint messages is dispatched during a request: the timer's
// messages and the posted one wait for the host's own loop.
void ExpectNothingButPaintDispatched(const WindowCounts& counts) {
    EXPECT_EQ(counts.timers, 0);
    EXPECT_EQ(counts.privates, 0);
    EXPECT_EQ(counts.privateQueued, 1);
}

// paint_probe MODE against a peer whose connect takes several seconds.
WindowCounts DuringSlowConnect(const char* mode) {
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(1, kAnswer))},
                      PeerOptions{.backlog = 0, .startDelayMs = kAcceptAfterMs});
    FillListenQueue(ServicePort());
    return RunPaintProbe(mode);
}

TEST(WindowDuringRequest, SlowConnectRepaintsTheCallingThreadsWindowOncePerRound) {
    const WindowCounts counts = DuringSlowConnect("window-thread");
    EXPECT_EQ(counts.result, kAnswer);
    ASSERT_GE(counts.ms, 4000) << "the connect was not slow: nothing to judge";
    // One paint per full 2 s round, no more (the window is always invalid).
    EXPECT_GE(counts.paints, 2);
    EXPECT_LE(counts.paints, counts.ms / 2000);
    ExpectNothingButPaintDispatched(counts);
}

TEST(WindowDuringRequest, WaitingForTheReplyDispatchesNothing) {
    ScriptedPeer peer(ServicePort(), Script{Pause(4500), Send(Reply(1, kAnswer))});
    const WindowCounts counts = RunPaintProbe("window-thread");
    EXPECT_EQ(counts.result, kAnswer);
    ASSERT_GE(counts.ms, 4000);
    EXPECT_EQ(counts.paints, 0);
    ExpectNothingButPaintDispatched(counts);
}

TEST(WindowDuringRequest, SlowConnectOnAThreadWithoutAWindowLeavesTheWindowAlone) {
    const WindowCounts counts = DuringSlowConnect("windowless-thread");
    EXPECT_EQ(counts.result, kAnswer);
    ASSERT_GE(counts.ms, 4000);
    EXPECT_EQ(counts.paints, 0);  // another thread's window is not the caller's to paint
    ExpectNothingButPaintDispatched(counts);
}

}  // namespace
