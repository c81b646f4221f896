// SPDX-License-Identifier: MIT
// Failure torture: the host program makes one request under the fault
// shim. A first run counts the shim's calls of each operation; then, for
// every N up to that count, the Nth call fails and the request must give
// its failure code, with descriptors and operator-new blocks as they were
// and, in the AddressSanitizer build, a clean leak check at the host's exit.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "rovuzozivoze/message.h"
#include "rovuzozivoze_ext.h"
#include "support/sandbox.h"
#include "support/scripted_peer.h"

extern char** environ;

namespace {

using namespace testing_support;

constexpr int kAnswer = 77;

struct HostRun {
    int status = -1;  // waitpid status
    std::map<std::string, long> report;
};

// Runs torture_host with the shim preloaded; `fail` is FAULT_SHIM_FAIL's
// value, empty for a counting run; `extra` are more NAME=VALUE settings of
// the shim (FAULT_SHIM_*) and the host (TORTURE_*).
HostRun RunHost(const std::string& function, const std::string& fail, const std::string& sendMode = "",
                const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        if (entry.rfind("LD_PRELOAD=", 0) != 0 && entry.rfind("FAULT_SHIM_", 0) != 0 &&
            entry.rfind("ASAN_OPTIONS=", 0) != 0 && entry.rfind("TORTURE_", 0) != 0) {
            env.push_back(entry);
        }
    }
    env.insert(env.end(), extra.begin(), extra.end());
    env.push_back(std::string("LD_PRELOAD=") + FAULT_SHIM_PATH);
    if (!fail.empty()) env.push_back("FAULT_SHIM_FAIL=" + fail);
    if (!sendMode.empty()) env.push_back("FAULT_SHIM_SEND=" + sendMode);
    // The shim must come before the sanitizer runtime to replace operator
    // new; AddressSanitizer accepts that order only when told so.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") +
                  "verify_asan_link_order=0");
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string host = TORTURE_HOST_PATH;
    std::string argument = function;
    char* argv[] = {host.data(), argument.data(), nullptr};

    int out[2];
    HostRun run;
    if (pipe(out) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, host.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    if (spawned != 0) return run;
    waitpid(pid, &run.status, 0);
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        const std::size_t eq = word.find('=');
        if (eq != std::string::npos) run.report[word.substr(0, eq)] = std::atol(word.c_str() + eq + 1);
    }
    return run;
}

bool ExitedCleanly(const HostRun& run) { return WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0; }

struct TortureCase {
    const char* function;  // torture_host's argument
    const char* op;
    int good;     // the result of the undisturbed request
    int failure;  // the result when any call fails
};

void PrintTo(const TortureCase& c, std::ostream* out) { *out << c.function << " " << c.op; }

class Torture : public ::testing::TestWithParam<TortureCase> {};

TEST_P(Torture, EveryFailingCallGivesTheFailureCodeAndLeavesNothing) {
    const TortureCase& c = GetParam();
    ScriptedPeer peer(ServicePort(), [](const Bytes& request) {
        const bool testSend = request.size() >= 4 && request[3] == sim::MSG_MULTS_TEST;
        return Script{Send(testSend ? Reply(2, 0) : Reply(1, kAnswer))};
    });

    const HostRun counting = RunHost(c.function, "");
    ASSERT_TRUE(ExitedCleanly(counting)) << "status " << counting.status;
    ASSERT_EQ(counting.report.at("result"), c.good);
    const long calls = counting.report.at(c.op);
    ASSERT_GE(calls, 1) << "a good request makes no " << c.op << " call";
    std::cout << "[ counted  ] " << c.function << ": " << calls << " call(s) of " << c.op << ", each failed in turn\n";

    for (long n = 1; n <= calls; ++n) {
        const std::string fail = std::string(c.op) + ":" + std::to_string(n);
        // The count may vary a little from run to run (a readiness wait
        // more or less); a call that was not reached is tried again.
        HostRun run;
        for (int attempt = 0; attempt < 3; ++attempt) {
            run = RunHost(c.function, fail);
            if (run.report["fired"] == 1) break;
        }
        ASSERT_TRUE(ExitedCleanly(run)) << fail << ": status " << run.status << " (a leak report ends the host)";
        ASSERT_EQ(run.report["fired"], 1) << fail << " was never reached";
        EXPECT_EQ(run.report["result"], c.failure) << fail;
        EXPECT_EQ(run.report["fds_after"], run.report["fds_before"]) << fail;
        EXPECT_EQ(run.report["live_delta"], 0) << fail;
    }
}

std::vector<TortureCase> Cases() {
    std::vector<TortureCase> cases;
    for (const char* op :
         {"socket", "bind", "connect", "poll", "send", "recv", "getaddrinfo", "getservbyname_r", "new"}) {
        cases.push_back({"remote", op, kAnswer, CSimMessage::SIM_FAILED});
        cases.push_back({"test-send", op, 0, -1});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, Torture, ::testing::ValuesIn(Cases()), [](const auto& info) {
    std::string name = std::string(info.param.function) + "_" + info.param.op;
    for (char& ch : name) {
        if (ch == '-') ch = '_';
    }
    return name;
});

// One fault each, and what the request says of it: the classic result and,
// through the second interface, the status, the step and the error.
struct FaultCase {
    const char* name;
    const char* function;
    const char* fail;
    const char* sendMode;
    int result;
    int status = -1;  // -1: a classic call, no outcome
    int step = -1;
    int error = 0;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class InjectedFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(InjectedFault, IsReportedAsItsKindAtItsStep) {
    const FaultCase& c = GetParam();
    ScriptedPeer peer(ServicePort(), [](const Bytes& request) {
        const bool testSend = request.size() >= 4 && request[3] == sim::MSG_MULTS_TEST;
        return Script{Send(testSend ? Reply(2, 0) : Reply(1, kAnswer))};
    });
    HostRun run = RunHost(c.function, c.fail, c.sendMode);
    ASSERT_TRUE(ExitedCleanly(run)) << "status " << run.status << " (a hang ends the host after 20 s)";
    ASSERT_EQ(run.report["fired"], 1);
    EXPECT_EQ(run.report["result"], c.result);
    EXPECT_EQ(run.report["fds_after"], run.report["fds_before"]);
    EXPECT_EQ(run.report["live_delta"], 0);
    if (c.status >= 0) {
        EXPECT_EQ(run.report["status"], c.status);
        EXPECT_EQ(run.report["step"], c.step);
        EXPECT_EQ(run.report["errno"], c.error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InjectedFault,
    ::testing::Values(
        // A send that passes no bytes must end the request, not wait again forever.
        FaultCase{"classic_send_passes_nothing", "remote", "send:1", "zero", CSimMessage::SIM_FAILED},
        FaultCase{"classic_test_send_passes_nothing", "test-send", "send:1", "zero", -1},
        FaultCase{"send_passes_nothing", "ext-test-send", "send:1", "zero", -1, RVZ_CLOSED, RVZ_STEP_SEND, 0},
        FaultCase{"send_reset", "ext-remote", "send:1", "", CSimMessage::SIM_FAILED, RVZ_CLOSED, RVZ_STEP_SEND,
                  ECONNRESET},
        FaultCase{"connect_unreachable", "ext-remote", "connect:1", "", CSimMessage::SIM_FAILED, RVZ_UNREACHABLE,
                  RVZ_STEP_CONNECT, ENETUNREACH},
        FaultCase{"no_descriptors", "ext-test-send", "socket:1", "", -1, RVZ_SYSTEM, RVZ_STEP_SOCKET, EMFILE},
        FaultCase{"receive_reset", "ext-test-send", "recv:1", "", -1, RVZ_CLOSED, RVZ_STEP_RECEIVE, ECONNRESET},
        FaultCase{"services_unreadable", "ext-test-send", "getservbyname_r:1", "", -1, RVZ_SYSTEM, RVZ_STEP_SERVICE,
                  ENOMEM},
        FaultCase{"resolver_out_of_memory", "ext-remote", "getaddrinfo:1", "", CSimMessage::SIM_FAILED, RVZ_SYSTEM,
                  RVZ_STEP_RESOLVE, ENOMEM},
        FaultCase{"out_of_memory", "ext-remote", "new:1", "", -1, RVZ_SYSTEM, RVZ_STEP_ARGUMENTS, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A chosen error number at each step: the outcome keeps the system's
// number and its kind, whatever other code the number happens to equal
// (EPERM is 1, ENOENT 2), a system ETIMEDOUT is a time-out with its number,
// and an EINTR is resumed.
struct ErrnoCase {
    const char* name;
    const char* function;
    const char* fail;
    int injected;
    int status;
    int step;
    int error;
    const char* host = nullptr;  // the options' host; none: the defaults
};

void PrintTo(const ErrnoCase& c, std::ostream* out) { *out << c.name; }

class InjectedErrno : public ::testing::TestWithParam<ErrnoCase> {};

TEST_P(InjectedErrno, KeepsItsNumberAndKindAtItsStep) {
    const ErrnoCase& c = GetParam();
    ScriptedPeer peer(ServicePort(), [](const Bytes& request) {
        const bool testSend = request.size() >= 4 && request[3] == sim::MSG_MULTS_TEST;
        return Script{Send(testSend ? Reply(2, 0) : Reply(1, kAnswer))};
    });
    std::vector<std::string> extra{"FAULT_SHIM_ERRNO=" + std::to_string(c.injected)};
    if (c.host != nullptr) extra.push_back(std::string("TORTURE_HOST=") + c.host);
    HostRun run = RunHost(c.function, c.fail, "", extra);
    ASSERT_TRUE(ExitedCleanly(run)) << "status " << run.status;
    ASSERT_EQ(run.report["fired"], 1);
    EXPECT_EQ(run.report["status"], c.status);
    EXPECT_EQ(run.report["step"], c.step);
    EXPECT_EQ(run.report["errno"], c.error);
    EXPECT_EQ(run.report["fds_after"], run.report["fds_before"]);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InjectedErrno,
    ::testing::Values(
        ErrnoCase{"connect_eperm", "ext-test-send", "connect:1", EPERM, RVZ_SYSTEM, RVZ_STEP_CONNECT, EPERM},
        ErrnoCase{"connect_enoent", "ext-test-send", "connect:1", ENOENT, RVZ_SYSTEM, RVZ_STEP_CONNECT, ENOENT},
        ErrnoCase{"connect_etimedout", "ext-test-send", "connect:1", ETIMEDOUT, RVZ_TIMED_OUT, RVZ_STEP_CONNECT,
                  ETIMEDOUT},
        ErrnoCase{"connect_eacces", "ext-test-send", "connect:1", EACCES, RVZ_SYSTEM, RVZ_STEP_CONNECT, EACCES},
        ErrnoCase{"connect_eintr", "ext-test-send", "connect:1", EINTR, RVZ_ANSWERED, RVZ_STEP_DONE, 0},
        ErrnoCase{"socket_eacces", "ext-test-send", "socket:1", EACCES, RVZ_SYSTEM, RVZ_STEP_SOCKET, EACCES},
        // dual.sandbox.test is ::1, then 127.0.0.1: the next address still serves.
        ErrnoCase{"first_socket_fails", "ext-test-send", "socket:1", EAFNOSUPPORT, RVZ_ANSWERED, RVZ_STEP_DONE, 0,
                  "dual.sandbox.test"},
        ErrnoCase{"first_connect_fails", "ext-test-send", "connect:1", EACCES, RVZ_ANSWERED, RVZ_STEP_DONE, 0,
                  "dual.sandbox.test"},
        ErrnoCase{"send_eperm", "ext-test-send", "send:1", EPERM, RVZ_SYSTEM, RVZ_STEP_SEND, EPERM},
        ErrnoCase{"send_enoent", "ext-test-send", "send:1", ENOENT, RVZ_SYSTEM, RVZ_STEP_SEND, ENOENT},
        ErrnoCase{"send_eintr", "ext-test-send", "send:1", EINTR, RVZ_ANSWERED, RVZ_STEP_DONE, 0},
        ErrnoCase{"wait_eperm", "ext-test-send", "poll:1", EPERM, RVZ_SYSTEM, RVZ_STEP_CONNECT, EPERM},
        ErrnoCase{"wait_eintr", "ext-test-send", "poll:1", EINTR, RVZ_ANSWERED, RVZ_STEP_DONE, 0},
        ErrnoCase{"receive_enoent", "ext-test-send", "recv:1", ENOENT, RVZ_SYSTEM, RVZ_STEP_RECEIVE, ENOENT},
        ErrnoCase{"receive_etimedout", "ext-test-send", "recv:1", ETIMEDOUT, RVZ_TIMED_OUT, RVZ_STEP_RECEIVE,
                  ETIMEDOUT},
        ErrnoCase{"receive_eintr", "ext-test-send", "recv:1", EINTR, RVZ_ANSWERED, RVZ_STEP_DONE, 0},
        ErrnoCase{"services_eacces", "ext-test-send", "getservbyname_r:1", EACCES, RVZ_SYSTEM, RVZ_STEP_SERVICE,
                  EACCES},
        ErrnoCase{"resolver_out_of_descriptors", "ext-remote", "getaddrinfo:1", EMFILE, RVZ_SYSTEM, RVZ_STEP_RESOLVE,
                  EMFILE}),
    [](const auto& info) { return std::string(info.param.name); });

// Behind a resolver that takes 2 s, calls with a 50 ms limit each end at
// the resolve step by their limit, and the look-ups they leave behind run
// on a bounded set of threads, holding no descriptor of theirs.
TEST(SlowResolver, CallsEndByTheirLimitOnABoundedSetOfThreads) {
    HostRun run = RunHost("ext-test-send", "", "",
                          {"FAULT_SHIM_SLOW_GETADDRINFO=2000", "TORTURE_HOST=localhost", "TORTURE_TIMEOUT_MS=50",
                           "TORTURE_REPEAT=20"});
    ASSERT_TRUE(ExitedCleanly(run)) << "status " << run.status;
    EXPECT_EQ(run.report["status"], RVZ_TIMED_OUT);
    EXPECT_EQ(run.report["step"], RVZ_STEP_RESOLVE);
    EXPECT_EQ(run.report["errno"], 0);
    EXPECT_LE(run.report["threads"], 1 + 4) << "the host's own thread and the resolver's";
    EXPECT_EQ(run.report["fds_after"], run.report["fds_before"]);
}

// A token triggered while the name is being resolved ends the call there.
TEST(SlowResolver, ATokenEndsTheCallWhileItResolves) {
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(2, 0))});
    HostRun run = RunHost("ext-test-send", "", "",
                          {"FAULT_SHIM_SLOW_GETADDRINFO=2000", "TORTURE_HOST=localhost", "TORTURE_CANCEL_IN_RESOLVE=1"});
    ASSERT_TRUE(ExitedCleanly(run)) << "status " << run.status;
    EXPECT_EQ(run.report["status"], RVZ_CANCELLED);
    EXPECT_EQ(run.report["step"], RVZ_STEP_RESOLVE);
    EXPECT_EQ(run.report["fds_after"], run.report["fds_before"]);
}

}  // namespace
