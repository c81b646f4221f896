// SPDX-License-Identifier: MIT
// A GUI host's window while a request waits (paint_probe.exe under Wine, on
// the virtual display of scripts/test-windows): a long connect repaints the
// calling thread's window, one paint message per 2 s round, and dispatches
// nothing else, nor takes a quit message the host posted before; the waits
// for the reply dispatch nothing; a thread without a window is left alone.
// The second interface dispatches nothing at all, in any wait.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>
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

constexpr int kAnswer = 77;
constexpr int kRoundMs = 2000;
// paint_probe's quitting host posts a quit message with this exit code.
constexpr const char* kQuitSeen = "0 5";
// The peer accepts nothing for this long, and its listen queue (one place)
// is already taken, so the probe's connection attempts go unanswered: the
// connect completes at the first retry of the SYN after it, about 7 s into
// the request (three full rounds).
constexpr int kAcceptAfterMs = 6500;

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
    std::vector<long> paintTimes;  // ms after the request began
    std::string hostLoopEnd;       // "0 W": the host's GetMessage got a quit with wParam W; "none"
    std::string printed;           // all of it, for the failure messages
};

std::vector<long> Numbers(const std::string& line) {
    std::vector<long> numbers;
    if (line == "-") return numbers;
    std::istringstream in(line);
    for (long n = 0; in >> n;) numbers.push_back(n);
    return numbers;
}

// paint_probe MODE, through the classic function or (`api` "ext") the
// second interface.
WindowCounts RunPaintProbe(const char* mode, const char* api = "classic") {
    const ProbeRun run = RunProbe("paint_probe", {mode, api});
    if (run.exitCode != 0 || run.lines.size() != 8) {
        throw std::runtime_error(std::string("paint_probe ") + mode + " exited with " + std::to_string(run.exitCode));
    }
    std::string printed;
    for (const std::string& line : run.lines) printed += (printed.empty() ? "" : " | ") + line;
    return {std::stoi(run.lines[0]), std::stol(run.lines[1]),
            std::stoi(run.lines[2]), std::stoi(run.lines[3]), std::stoi(run.lines[4]), std::stoi(run.lines[5]),
            Numbers(run.lines[6]), run.lines[7], printed};
}

// Nothing but paint messages is dispatched during a request: the timer's
// messages and the posted one wait for the host's own loop.
void ExpectNothingButPaintDispatched(const WindowCounts& counts) {
    EXPECT_EQ(counts.timers, 0);
    EXPECT_EQ(counts.privates, 0);
    EXPECT_EQ(counts.privateQueued, 1);
}

// paint_probe MODE against a peer whose connect takes several seconds.
WindowCounts DuringSlowConnect(const char* mode, const char* api = "classic") {
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(1, kAnswer))},
                      PeerOptions{.backlog = 0, .startDelayMs = kAcceptAfterMs});
    FillListenQueue(ServicePort());
    return RunPaintProbe(mode, api);
}

// One paint at the end of each full 2 s round, no more (the window is
// always invalid): the Nth paint soon after N rounds, and one for every
// round that ended well before the reply (which follows the connect at once).
void ExpectOnePaintPerRound(const WindowCounts& counts) {
    EXPECT_EQ(counts.paints, static_cast<int>(counts.paintTimes.size()));
    EXPECT_GE(counts.paints, (counts.ms - 500) / kRoundMs);
    EXPECT_LE(counts.paints, counts.ms / kRoundMs);
    for (std::size_t i = 0; i < counts.paintTimes.size(); ++i) {
        const long roundEnd = static_cast<long>(i + 1) * kRoundMs;
        EXPECT_GE(counts.paintTimes[i], roundEnd - 50) << "paint " << i;
        EXPECT_LE(counts.paintTimes[i], roundEnd + 1000) << "paint " << i;
    }
}

TEST(WindowDuringRequest, SlowConnectRepaintsTheCallingThreadsWindowOncePerRound) {
    const WindowCounts counts = DuringSlowConnect("window-thread");
    SCOPED_TRACE("paint_probe printed: " + counts.printed);
    EXPECT_EQ(counts.result, kAnswer);
    ASSERT_GE(counts.ms, 4000) << "the connect was not slow: nothing to judge";
    ExpectOnePaintPerRound(counts);
    ExpectNothingButPaintDispatched(counts);
    EXPECT_EQ(counts.hostLoopEnd, "none");  // no quit message of the library's own
}

// A host that posts its quit message and then sends a last request: the
// connect's paint dispatch must neither take the quit message nor lose a
// round's paint to it, and the host's loop then ends with its exit code.
TEST(WindowDuringRequest, SlowConnectKeepsTheQuitMessageAndEveryRoundsPaint) {
    const WindowCounts counts = DuringSlowConnect("quitting-window-thread");
    SCOPED_TRACE("paint_probe printed: " + counts.printed);
    EXPECT_EQ(counts.result, kAnswer);
    ASSERT_GE(counts.ms, 6000) << "the connect was not slow: nothing to judge";
    ExpectOnePaintPerRound(counts);
    ExpectNothingButPaintDispatched(counts);
    EXPECT_EQ(counts.hostLoopEnd, kQuitSeen);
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

// The second interface's connect dispatches nothing, not even the paint
// messages the classic connect lets through, and leaves the quit message
// to the host's loop.
TEST(WindowDuringExtRequest, SlowConnectDispatchesNothing) {
    const WindowCounts counts = DuringSlowConnect("quitting-window-thread", "ext");
    SCOPED_TRACE("paint_probe printed: " + counts.printed);
    EXPECT_EQ(counts.result, kAnswer);
    ASSERT_GE(counts.ms, 4000) << "the connect was not slow: nothing to judge";
    EXPECT_EQ(counts.paints, 0);
    ExpectNothingButPaintDispatched(counts);
    EXPECT_EQ(counts.hostLoopEnd, kQuitSeen);
}

TEST(WindowDuringExtRequest, WaitingForTheReplyDispatchesNothing) {
    ScriptedPeer peer(ServicePort(), Script{Pause(4500), Send(Reply(1, kAnswer))});
    const WindowCounts counts = RunPaintProbe("window-thread", "ext");
    SCOPED_TRACE("paint_probe printed: " + counts.printed);
    EXPECT_EQ(counts.result, kAnswer);
    ASSERT_GE(counts.ms, 4000);
    EXPECT_EQ(counts.paints, 0);
    ExpectNothingButPaintDispatched(counts);
    EXPECT_EQ(counts.hostLoopEnd, "none");
}

}  // namespace
