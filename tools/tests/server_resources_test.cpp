// SPDX-License-Identifier: MIT
// rovuzozivoze-server at the edges of its resources: memory for requests
// announced but not sent, and an event loop that nothing may hold up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/descriptor_limit.h"
#include "support/bytes.h"
#include "support/child_process.h"
#include "support/example_frames.h"
#include "support/raw_client.h"
#include "support/server_process.h"

namespace {

using namespace testing_support;
using tool_testing::RawConnection;
using tool_testing::ServerProcess;

const char kRemoteReqReply[] = "00 00 00 01 00 04 00 00 00 03";

using tool_testing::EnoughDescriptors;

// The process's peak resident size (VmHWM) in KiB; -1 when unreadable.
long PeakResidentKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// A client that announces the largest body and sends none of it costs the
// service what it sent, not what it announced: a thousand of them, held
// until their read limit, must not add anything near a thousand bodies.
// Under a sanitizer the service's memory is the runtime's shadow and
// redzones as much as its own, and at the descriptor limit the runtime
// cannot open what it needs to report: these limits are measured in the
// plain build.
#ifdef ROVUZOZIVOZE_SANITIZED
#define SKIP_UNDER_SANITIZER() GTEST_SKIP() << "measured in the build without sanitizers"
#else
#define SKIP_UNDER_SANITIZER() static_cast<void>(0)
#endif

TEST(ServerMemory, AnnouncedBodiesAreNotHeldBeforeTheirBytesCome) {
    SKIP_UNDER_SANITIZER();
    constexpr int kClients = 1000;
    constexpr long kLargestBodyKiB = 64;
    std::string why;
    if (!EnoughDescriptors(kClients + 64, &why)) GTEST_SKIP() << why;
    ServerProcess server({"--read-limit", "1000"});
    const long before = PeakResidentKiB(server.Pid());
    ASSERT_GT(before, 0);
    std::vector<std::unique_ptr<RawConnection>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<RawConnection>(server.Port()));
        clients.back()->Send(Hex("00 00 00 01 FF FF 00"));  // 65,535 body bytes announced, one sent
    }
    // Each is dropped at its read limit, by which time its header was read.
    ASSERT_EQ(server.WaitForLines("incomplete after 1000 ms: 1 of 65535 body bytes", kClients),
              static_cast<std::size_t>(kClients));
    const long grown = PeakResidentKiB(server.Pid()) - before;
    // A tenth of a body each leaves room for the connections' own state.
    EXPECT_LT(grown, kClients * kLargestBodyKiB / 10) << "peak resident size grew by " << grown << " KiB";
    EXPECT_EQ(ToHex(tool_testing::Exchange(server.Port(), Hex(kExampleRemoteReq)).bytes), kRemoteReqReply);
}

// The service's descriptor limit in the tests below: a few dozen
// connections besides its own (listener, event loop, signals, outputs).
constexpr int kDescriptorLimit = 64;

// The number N in a failed accept's log line ("...; N failed accepts since
// the last such line, ..."), -1 when the line has none.
long FailedAccepts(const std::string& line) {
    const std::size_t end = line.find(" failed accepts since the last such line");
    const std::size_t start = line.rfind("; ", end);
    if (end == std::string::npos || start == std::string::npos) return -1;
    return std::stol(line.substr(start + 2, end - start - 2));
}

// Out of descriptors, the connection that has waited longest for its
// client's request makes room for the one that comes now: a well-behaved
// client is answered at once, long before any read limit frees one.
TEST(ServerDescriptors, AtTheLimitTheOldestWaitingConnectionMakesRoom) {
    SKIP_UNDER_SANITIZER();
    std::string why;
    if (!EnoughDescriptors(256, &why)) GTEST_SKIP() << why;
    ServerProcess server({"--read-limit", "600000"}, kDescriptorLimit);
    // More idle clients than the service has descriptors for.
    constexpr int kIdle = 2 * kDescriptorLimit;
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < kIdle; ++i) idle.push_back(std::make_unique<RawConnection>(server.Port()));
    ASSERT_NE(server.WaitForLine("cannot accept a connection: "), "");

    const tool_testing::Answer answer = tool_testing::Exchange(server.Port(), Hex(kExampleRemoteReq));
    EXPECT_EQ(ToHex(answer.bytes), kRemoteReqReply);
    EXPECT_EQ(answer.ending, tool_testing::Ending::Closed);
    // The first idle one was the first to go; the last is still served.
    const tool_testing::Answer first = idle.front()->Read();
    EXPECT_EQ(first.ending, tool_testing::Ending::Closed);
    EXPECT_TRUE(first.bytes.empty());
    EXPECT_NE(server.WaitForLine(" bad request: dropped after 0 of 6 header bytes to make room: out of descriptors; "
                                 "closing"),
              "");
    idle.back()->Send(Hex(kExampleRemoteReq));
    EXPECT_EQ(ToHex(idle.back()->Read().bytes), kRemoteReqReply);
}

// Out of descriptors with no connection that waits for its client (each
// is held by the silent fault), the service rests between accepts: the
// clients that come wait in the listen queue, a line now and then says how
// often accepting failed, and the first to come is served once a
// descriptor is free.
TEST(ServerDescriptors, WithNothingToDropAcceptingRestsUntilADescriptorIsFree) {
    SKIP_UNDER_SANITIZER();
    std::string why;
    if (!EnoughDescriptors(256, &why)) GTEST_SKIP() << why;
    ServerProcess server({"--fault", "silent"}, kDescriptorLimit);
    std::vector<std::unique_ptr<RawConnection>> held;
    // Held until the service can take no more: then one waits, unaccepted.
    while (server.WaitForLine("cannot accept a connection: ", 0).empty()) {
        ASSERT_LT(held.size(), static_cast<std::size_t>(kDescriptorLimit)) << "the service never ran out";
        held.push_back(std::make_unique<RawConnection>(server.Port()));
        held.back()->Send(Hex(kExampleRemoteReq));
        // Served (and held), or refused for want of a descriptor.
        while (server.WaitForLines(" fault=silent", held.size(), 100) < held.size() &&
               server.WaitForLine("cannot accept a connection: ", 0).empty()) {
        }
    }
    // A second line comes a second or more after the first; the tries
    // between them are a rest apart (a few a second), not a busy loop.
    ASSERT_EQ(server.WaitForLines("cannot accept a connection: ", 2), 2u);
    std::vector<std::string> reports;
    for (const std::string& line : server.Lines()) {
        if (line.find("cannot accept a connection: ") != std::string::npos) reports.push_back(line);
    }
    ASSERT_GE(reports.size(), 2u);
    const long tries = FailedAccepts(reports[1]);
    EXPECT_GE(tries, 1) << reports[1];
    EXPECT_LE(tries, 30) << reports[1];
    // A descriptor comes free: the waiting client is accepted and served.
    const std::size_t served = server.WaitForLines(" fault=silent", 0, 0);
    held.front().reset();
    EXPECT_EQ(server.WaitForLines(" fault=silent", served + 1), served + 1);
}

// The service with its stdout on a pipe that the test reads only up to the
// listening line: after that, nobody reads it (or, with `closeStdout`, its
// reading end is closed), as when a log is piped into a program that hangs.
class UnreadService {
public:
    UnreadService(const std::vector<std::string>& args, bool closeStdout) {
        int out[2];
        int err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
        std::vector<std::string> argv{tool_testing::ServerPath(), "--port", "0"};
        argv.insert(argv.end(), args.begin(), args.end());
        m_pid = tool_testing::Spawn(argv, out[1], err[1]);
        close(out[1]);
        close(err[1]);
        m_out = out[0];
        m_err = err[0];
        std::string line;
        for (char c; line.find('\n') == std::string::npos && read(m_out, &c, 1) == 1;) line += c;
        if (line.rfind("listening on ", 0) != 0) throw std::runtime_error("the server did not start: " + line);
        m_port = static_cast<std::uint16_t>(std::stoi(line.substr(line.rfind(':') + 1)));
        if (closeStdout) {
            close(m_out);
            m_out = -1;
        }
    }
    ~UnreadService() {
        if (m_pid > 0) Stop();
        if (m_out >= 0) close(m_out);
        close(m_err);
    }
    std::uint16_t Port() const { return m_port; }
    // Stops the service; its exit status, and all it wrote to stderr.
    int Stop() {
        kill(m_pid, SIGTERM);
        const int status = tool_testing::WaitForExit(m_pid, 10000);
        m_pid = -1;
        char buffer[4096];
        for (ssize_t n; (n = read(m_err, buffer, sizeof buffer)) > 0;) m_errText.append(buffer, static_cast<std::size_t>(n));
        return status;
    }
    const std::string& ErrText() const { return m_errText; }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    std::uint16_t m_port = 0;
    std::string m_errText;
};

struct OutputCase {
    const char* name;
    std::vector<std::string> args;
    bool closeStdout;
    const char* reported;  // what the one report on stderr names; nullptr: no report but the lines lost
};

class ServerOutput : public ::testing::TestWithParam<OutputCase> {};

// However its log or journal fares, the service goes on answering; a write
// error is reported once, on stderr.
TEST_P(ServerOutput, AStuckOrFailingOutputHoldsUpNoClient) {
    const OutputCase& c = GetParam();
    UnreadService server(c.args, c.closeStdout);
    // Enough log and journal lines to fill a pipe's buffer several times.
    constexpr int kRequests = 600;
    int answered = 0;
    for (int i = 0; i < kRequests; ++i) {
        const tool_testing::Answer answer = tool_testing::Exchange(server.Port(), Hex(kExampleRemoteReq));
        if (ToHex(answer.bytes) != kRemoteReqReply) break;
        ++answered;
    }
    EXPECT_EQ(answered, kRequests);
    EXPECT_EQ(server.Stop(), 0);
    const std::vector<std::string> lines = tool_testing::SplitLines(server.ErrText());
    std::size_t failures = 0;
    for (const std::string& line : lines) {
        if (line.find("cannot write to ") != std::string::npos) ++failures;
    }
    if (c.reported != nullptr) {
        EXPECT_EQ(failures, 1u) << server.ErrText();
        EXPECT_NE(server.ErrText().find(c.reported), std::string::npos) << server.ErrText();
    } else {
        EXPECT_EQ(failures, 0u) << server.ErrText();
        EXPECT_NE(server.ErrText().find(" could not be written to stdout"), std::string::npos) << server.ErrText();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerOutput,
    ::testing::Values(OutputCase{"journal_to_an_unread_pipe", {"--journal", "-", "--log-frames"}, false, nullptr},
                      OutputCase{"log_to_a_closed_pipe", {}, true, "cannot write to stdout: "},
                      OutputCase{"journal_to_a_full_device", {"--journal", "/dev/full"}, false,
                                 "cannot write to the journal (/dev/full): "}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
