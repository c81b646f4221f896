// SPDX-License-Identifier: MIT
// rovuzozivoze-server --exec: a host on the classic interface, which finds
// the service through the services entry alone, reaches the stand-in run
// beside it; the command's exit status is the wrapper's, signals reach the
// command, and the journal is whole once the wrapper has ended.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/json_reader.h"
#include "support/sandbox.h"
#include "support/scratch_dir.h"

namespace {

using tool_testing::ProcessResult;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

// rovuzozivoze-server with `serverArgs`, then --exec -- `command`.
ProcessResult RunExec(std::vector<std::string> serverArgs, const std::vector<std::string>& command) {
    std::vector<std::string> argv{tool_testing::ServerPath()};
    argv.insert(argv.end(), serverArgs.begin(), serverArgs.end());
    argv.insert(argv.end(), {"--exec", "--"});
    argv.insert(argv.end(), command.begin(), command.end());
    return tool_testing::RunProcess(argv);
}

// The port of the "listening on 127.0.0.1:PORT" line on stderr; 0 if none.
int ListeningPort(const std::string& err) {
    const std::string key = "listening on 127.0.0.1:";
    const std::size_t at = err.find(key);
    return at == std::string::npos ? 0 : std::atoi(err.c_str() + at + key.size());
}

TEST(ServerExec, ClassicHostGetsTheValueAndTheJournalListsItsRequestsAfterTheEnd) {
    const tool_testing::ScratchDir dir("exec-test");
    const std::string journal = dir.File("journal");
    const ProcessResult run = RunExec({"--value", "42", "--journal", journal}, {CLASSIC_REQUEST_PATH});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    // stdout is the command's alone; the service's log went to stderr.
    const std::vector<std::string> lines = tool_testing::SplitLines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_EQ(lines[1].rfind("remote request: 42 (", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("test-send: 0 (", 0), 0u) << lines[2];
    EXPECT_NE(ListeningPort(run.err), 0) << run.err;
    EXPECT_NE(run.err.find(" type=1 remote-req selector=3 "), std::string::npos) << run.err;
    EXPECT_TRUE(run.err.ends_with("stopped\n")) << run.err;

    // Read once the wrapper has ended, without waiting: it is complete.
    const std::vector<std::string> entries = tool_testing::SplitLines(ReadFile(journal));
    ASSERT_EQ(entries.size(), 2u);
    const tool_testing::JsonObject request = tool_testing::ParseJson(entries[0]).Object();
    EXPECT_EQ(request.at("kind").String(), "remote-req");
    EXPECT_EQ(request.at("selector").Number(), 3);
    EXPECT_EQ(request.at("text1").String(), "ab");
    EXPECT_EQ(request.at("reply").String(), "0000000100040000002a");
    EXPECT_EQ(tool_testing::ParseJson(entries[1]).Object().at("kind").String(), "test-send");
}

TEST(ServerExec, AFaultAppliesToTheCommandsRequests) {
    const ProcessResult run = RunExec({"--fault", "close"}, {CLASSIC_REQUEST_PATH});
    // The example ends with 1 when a call failed.
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    const std::vector<std::string> lines = tool_testing::SplitLines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    // No reply: ZEP_SIM_FAILED, and -1 (not accepted).
    EXPECT_EQ(lines[1].rfind("remote request: 2 (", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("test-send: -1 (", 0), 0u) << lines[2];
}

struct PortCase {
    const char* name;
    std::vector<std::string> serverArgs;
    int port;  // 0: any, as the listening line says
};

class ServerExecServices : public ::testing::TestWithParam<PortCase> {};

// The command's services file is the machine's with the entry first and
// its own entry gone; the machine's stays as it was.
TEST_P(ServerExecServices, TheCommandSeesTheEntryAtThePortListenedOn) {
    const PortCase& c = GetParam();
    const std::string before = ReadFile("/etc/services");
    const ProcessResult run = RunExec(c.serverArgs, {"cat", "/etc/services"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const int port = ListeningPort(run.err);
    if (c.port != 0) {
        EXPECT_EQ(port, c.port);
    }
    std::string expected = "KAVONDREX\t" + std::to_string(port) + "/tcp\t# rovuzozivoze-server --exec\n";
    for (const std::string& line : tool_testing::SplitLines(before)) {
        if (line.rfind("KAVONDREX\t", 0) != 0) expected += line + "\n";  // the sandbox's entry
    }
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(ReadFile("/etc/services"), before);
    EXPECT_NE(before.find("KAVONDREX\t" + std::to_string(testing_support::ServicePort()) + "/tcp\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, ServerExecServices,
                         ::testing::Values(PortCase{"any_free_port_by_default", {}, 0},
                                           PortCase{"the_port_given", {"--port", "47555"}, 47555}),
                         [](const auto& info) { return std::string(info.param.name); });

// An entry of any spelling, or with udp, as the machine may have it.
TEST(ServerExec, ReplacesEveryTcpEntryOfTheServiceWhateverItsSpelling) {
    testing_support::ScopedServices services(testing_support::ServicesText(
        "kavondrex 1/tcp\nKavondrex\t2/TCP # old\nKAVONDREX 3/udp\nkavondrexx 4/tcp\n"));
    const ProcessResult run = RunExec({}, {"grep", "-i", "kavondrex", "/etc/services"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, "KAVONDREX\t" + std::to_string(ListeningPort(run.err)) +
                           "/tcp\t# rovuzozivoze-server --exec\nKAVONDREX 3/udp\nkavondrexx 4/tcp\n");
}

struct StatusCase {
    const char* name;
    std::vector<std::string> command;
    int exitStatus;
};

class ServerExecStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ServerExecStatus, EndsWithTheCommandsStatus) {
    const StatusCase& c = GetParam();
    const ProcessResult run = RunExec({}, c.command);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
    EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerExecStatus,
    ::testing::Values(StatusCase{"zero", {"true"}, 0}, StatusCase{"three", {"sh", "-c", "exit 3"}, 3},
                      StatusCase{"killed_by_a_signal", {"sh", "-c", "kill -KILL $$"}, 128 + SIGKILL},
                      StatusCase{"not_found", {"no-such-command-anywhere"}, 127},
                      StatusCase{"not_executable", {"/etc/services"}, 127}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ServerExec, ACommandThatCannotBeRunIsReported) {
    const ProcessResult run = RunExec({}, {"no-such-command-anywhere"});
    EXPECT_EQ(run.exitStatus, 127);
    EXPECT_NE(run.err.find("rovuzozivoze-server: --exec: cannot run no-such-command-anywhere: "), std::string::npos)
        << run.err;
}

struct SignalCase {
    const char* name;
    int signal;
    const char* trap;  // the shell's name of it
};

class ServerExecSignal : public ::testing::TestWithParam<SignalCase> {};

// The command traps the signal and ends with a status of its own: the
// wrapper passed it on and ended with that status instead of stopping.
TEST_P(ServerExecSignal, IsPassedOnToTheCommand) {
    const SignalCase& c = GetParam();
    const tool_testing::ScratchDir dir("exec-test");
    const std::string ready = dir.File("ready");
    const std::string script = std::string("trap 'exit 42' ") + c.trap + "; : > " + ready +
                               "; while :; do sleep 0.02; done";
    std::vector<std::string> argv{tool_testing::ServerPath(), "--exec", "--", "sh", "-c", script};
    const ProcessResult run = tool_testing::RunProcess(argv, [&](pid_t pid) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(ready) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid, c.signal);
    });
    EXPECT_EQ(run.exitStatus, 42) << run.err;
    EXPECT_TRUE(run.err.ends_with("stopped\n")) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, ServerExecSignal,
                         ::testing::Values(SignalCase{"sigint", SIGINT, "INT"}, SignalCase{"sigterm", SIGTERM, "TERM"},
                                           SignalCase{"sighup", SIGHUP, "HUP"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Not root: the command runs in a user namespace of its own where the
// caller's ids are its own, so what it makes is theirs. The caller here is
// user 1000 of a namespace inside the sandbox.
TEST(ServerExec, AnOrdinaryUserGetsTheEntryAndKeepsTheirIds) {
    if (std::system("unshare --user --map-user=1000 --map-group=1000 true 2>/dev/null") != 0) {
        GTEST_SKIP() << "unshare cannot map a user (util-linux 2.38 or later)";
    }
    const tool_testing::ScratchDir dir("exec-test");
    chmod(dir.File("").c_str(), 0777);
    const std::string made = dir.File("made");
    const std::string script = "id -u; id -g; touch " + made + "; stat -c %u:%g " + made + "; " +
                               CLASSIC_REQUEST_PATH;
    const ProcessResult run = tool_testing::RunProcess(
        {"/bin/sh", "-c", "exec unshare --user --map-user=1000 --map-group=1000 \"$@\"", "sh",
         tool_testing::ServerPath(), "--value", "9", "--exec", "--", "sh", "-c", script});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    const std::vector<std::string> lines = tool_testing::SplitLines(run.out);
    ASSERT_EQ(lines.size(), 6u) << run.out;
    EXPECT_EQ(lines[0], "1000");
    EXPECT_EQ(lines[1], "1000");
    EXPECT_EQ(lines[2], "1000:1000");
    EXPECT_EQ(lines[4].rfind("remote request: 9 (", 0), 0u) << lines[4];
}

// Where no user namespace may be made (none allowed in the sandbox's), and
// the caller may not mount either (root without CAP_SYS_ADMIN, as in a
// container), the wrapper says so and ends with 1 without running the
// command.
TEST(ServerExec, NoNamespaceEndsWithOne) {
    if (std::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "no setpriv (util-linux)";
    const tool_testing::ScratchDir dir("exec-test");
    const std::string ran = dir.File("ran");
    const ProcessResult run = tool_testing::RunProcess(
        {"/bin/sh", "-c",
         "echo 0 > /proc/sys/user/max_user_namespaces && exec setpriv --bounding-set -sys_admin \"$@\"", "sh",
         tool_testing::ServerPath(), "--exec", "--", "touch", ran});
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_NE(run.err.find("rovuzozivoze-server: --exec: cannot make a private mount namespace for the command: "),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(ran));
}

}  // namespace
