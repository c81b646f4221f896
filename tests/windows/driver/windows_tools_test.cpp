// SPDX-License-Identifier: MIT
// The command-line client and the stand-in service as Windows programs under
// Wine, driven through the tools' own test support (its program paths are
// launchers that run the .exe under Wine). Wine turns SIGINT into the
// console's Ctrl-C event, so Stop(SIGINT) is a Ctrl-C.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <csignal>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/bytes.h"
#include "support/child_process.h"
#include "support/example_frames.h"
#include "support/raw_client.h"
#include "support/sandbox.h"
#include "support/scripted_peer.h"
#include "support/server_process.h"
#include "wine_probe.h"

namespace {

using namespace testing_support;
using tool_testing::Ending;
using tool_testing::ProcessResult;
using tool_testing::RunCli;
using tool_testing::ServerProcess;

// A log line: the local time, the client's address, then `rest`.
std::regex LogLine(const std::string& rest) {
    return std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} 127\.0\.0\.1:\d+ )" + rest);
}

// Stops the service with Ctrl-C and expects the clean end.
void ExpectCleanStop(ServerProcess& server) {
    EXPECT_EQ(server.Stop(SIGINT), 0);
    const std::vector<std::string> lines = server.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "stopped");
}

TEST(WindowsTools, ClientAndServiceAgreeOnTheExampleRequests) {
    ServerProcess server;
    EXPECT_EQ(server.ListeningLine(), "listening on 127.0.0.1:" + std::to_string(ServicePort()));

    // Windows' text-mode stdout ends lines with CR LF.
    const ProcessResult remote =
        RunCli({"remote-req", "3", "--text1", "ab", "--text3", "xyz", "--byte1", "1", "--byte2", "7"});
    EXPECT_EQ(remote.out, "3\r\n");
    EXPECT_EQ(remote.exitStatus, 0);
    const std::string remoteLine = server.WaitForLine(" type=1 ");
    EXPECT_TRUE(std::regex_match(remoteLine, LogLine(R"(type=1 remote-req selector=3 text1="ab" text2="" text3="xyz" )"
                                                     R"(byte1=1 byte2=7 reply=\[00 00 00 01 00 04 00 00 00 03\])")))
        << remoteLine;

    const ProcessResult testSend = RunCli({"test-send", "1", "2", "3", "-1"});
    EXPECT_EQ(testSend.out, "0\r\n");
    EXPECT_EQ(testSend.exitStatus, 0);
    const std::string testSendLine = server.WaitForLine(" type=2 ");
    EXPECT_TRUE(std::regex_match(testSendLine, LogLine(R"(type=2 test-send value1=1 value2=2 value3=3 value4=-1 )"
                                                       R"(reply=\[00 00 00 02 00 04 00 00 00 00\])")))
        << testSendLine;
    ExpectCleanStop(server);
}

TEST(WindowsTools, ClientReportsTheServicesZeroBodyFault) {
    ServerProcess server({"--fault", "zero-body"});
    const ProcessResult run = RunCli({"remote-req", "3"});
    EXPECT_EQ(run.out, "2\r\n");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(server.WaitForLine(" fault=zero-body"), "");
    ExpectCleanStop(server);
}

struct EndingCase {
    const char* name;
    const char* fault;
    const char* answer;  // the bytes the client receives, in hex
    int minPieces;       // reads that returned data, at least
    Ending ending;
};

class WindowsServiceEnding : public ::testing::TestWithParam<EndingCase> {};

// Each way the Windows back end hands over a reply and ends the connection.
TEST_P(WindowsServiceEnding, SendsTheReplyAndEndsTheConnectionAsAsked) {
    const EndingCase& c = GetParam();
    ServerProcess server({"--fault", c.fault});
    const tool_testing::Answer answer =
        tool_testing::Exchange(server.Port(), Hex(testing_support::kExampleRemoteReq), 1500);
    EXPECT_EQ(ToHex(answer.bytes), c.answer);
    EXPECT_GE(answer.pieces, c.minPieces);
    EXPECT_EQ(answer.ending, c.ending);
    ExpectCleanStop(server);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsServiceEnding,
    ::testing::Values(EndingCase{"reset", "reset", "", 0, Ending::Reset},
                      // Bytes that leave 50 ms apart cannot all arrive in one read.
                      EndingCase{"split", "split", "00 00 00 01 00 04 00 00 00 03", 2, Ending::Closed}),
    [](const auto& info) { return std::string(info.param.name); });

// diagnose names a Windows Sockets error by its WSAE name.
TEST(WindowsTools, DiagnoseNamesTheRefusalByItsWindowsSocketsName) {
    const ProcessResult run = RunCli({"diagnose"});  // nothing listens
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.out.find("[FAIL] connect: 127.0.0.1:" + std::to_string(ServicePort()) +
                           " refused the connection (WSAECONNREFUSED, error 10061)"),
              std::string::npos)
        << run.out;
}

TEST(WindowsTools, CtrlCEndsTheServiceWhileItHoldsAConnection) {
    ServerProcess server({"--fault", "silent"});
    tool_testing::RawConnection held(server.Port());
    held.Send(Hex(testing_support::kExampleRemoteReq));
    // Logged: the connection's thread now waits, without a limit, for the client to close.
    ASSERT_NE(server.WaitForLine(" fault=silent"), "");
    ExpectCleanStop(server);
    EXPECT_EQ(held.Read().ending, Ending::Closed);
}

// --timeout limits the whole call, which returns by itself under Windows
// too: the client prints the classic result and exits 3.
TEST(WindowsTools, TimeoutEndsTheClientsCallAgainstASilentService) {
    ServerProcess server({"--fault", "silent"});
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult run = RunCli({"remote-req", "3", "--timeout", "1"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.out, "2\r\n");
    EXPECT_EQ(run.exitStatus, 3) << run.err;
    EXPECT_NE(run.err.find("status \"timed out\", step \"receive\""), std::string::npos) << run.err;
    EXPECT_GE(seconds, 1.0);
    EXPECT_LT(seconds, 6.0);  // Wine's start of the program included
    ExpectCleanStop(server);
}

// Ctrl-C (Wine's console event for SIGINT) cancels the client's waiting call.
TEST(WindowsTools, CtrlCCancelsTheClientsWaitingRequest) {
    ServerProcess server({"--fault", "silent"});
    std::chrono::steady_clock::time_point interruptedAt{};
    const ProcessResult run = tool_testing::RunCli({"test-send", "1", "2", "3", "4"}, [&](pid_t pid) {
        // Logged once the request is in: the client now waits for the reply.
        server.WaitForLine(" fault=silent");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        interruptedAt = std::chrono::steady_clock::now();
        kill(pid, SIGINT);
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - interruptedAt).count();
    EXPECT_EQ(run.out, "-1\r\n");
    EXPECT_EQ(run.exitStatus, 130) << run.err;
    EXPECT_NE(run.err.find("status \"cancelled\", step \"receive\""), std::string::npos) << run.err;
    EXPECT_LT(seconds, 2.0);
    ExpectCleanStop(server);
}

// Texts outside ASCII reach the service as UTF-8, the same bytes as from the
// Linux client, whatever the ANSI code page (which would make "??" of 日本
// and E9 of é). The arguments are UTF-8 here and Wine hands them to the
// program as its wide command line.
struct TextCase {
    const char* name;
    std::vector<std::string> args;
    const char* frame;  // what the service receives, in hex
};

class WindowsClientText : public ::testing::TestWithParam<TextCase> {};

TEST_P(WindowsClientText, ReachesTheServiceAsUtf8) {
    const TextCase& c = GetParam();
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(1, 3))});
    const ProcessResult run = RunCli(c.args);
    peer.Stop();
    EXPECT_EQ(run.out, "3\r\n");
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    ASSERT_EQ(peer.Requests().size(), 1u);
    EXPECT_EQ(ToHex(peer.Requests()[0]), c.frame);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsClientText,
    ::testing::Values(
        // 日本é
        TextCase{"cjk_and_latin", {"remote-req", "3", "--text1", "\xE6\x97\xA5\xE6\x9C\xAC\xC3\xA9"},
                 "00 00 00 01 00 14 00 00 00 03 00 08 E6 97 A5 E6 9C AC C3 A9 00 00 00 00 00 00"},
        // ü in the third text, U+1F600 (a surrogate pair in UTF-16) in the
        // second, the "--name=VALUE" form
        TextCase{"each_text", {"remote-req", "3", "--text3", "\xC3\xBC", "--text2=\xF0\x9F\x98\x80", "--text1", "a b"},
                 "00 00 00 01 00 15 00 00 00 03 00 03 61 20 62 00 04 F0 9F 98 80 00 02 C3 BC 00 00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowsTools, UsageErrorsExitTwoAndPrintNothingToStdout) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"remote-req"},
                                                 std::vector<std::string>{"test-send", "1", "2", "3", "x"}}) {
        const ProcessResult run = RunCli(args);
        EXPECT_EQ(run.exitStatus, 2) << args.front();
        EXPECT_EQ(run.out, "") << args.front();
    }
    const ProcessResult server = tool_testing::RunServer({"--port", "65536"});
    EXPECT_EQ(server.exitStatus, 2);
    EXPECT_EQ(server.out, "");
}

TEST(WindowsTools, WithoutTheServicesEntryBothNameTheWindowsServicesFile) {
    windows_driver::ScopedWineServices services("echo\t7/tcp\n");
    const char* const file = "%SystemRoot%\\System32\\drivers\\etc\\services";
    const ProcessResult server = tool_testing::RunServer({});
    EXPECT_EQ(server.exitStatus, 1);
    EXPECT_NE(server.err.find(file), std::string::npos) << server.err;
    const ProcessResult diagnose = RunCli({"diagnose"});
    EXPECT_EQ(diagnose.exitStatus, 1);
    EXPECT_NE(diagnose.out.find(file), std::string::npos) << diagnose.out;
}

}  // namespace
