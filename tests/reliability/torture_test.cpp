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

#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "rovuzozivoze/message.h"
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
// value, empty for a counting run.
HostRun RunHost(const std::string& function, const std::string& fail) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        if (entry.rfind("LD_PRELOAD=", 0) != 0 && entry.rfind("FAULT_SHIM_FAIL=", 0) != 0 &&
            entry.rfind("ASAN_OPTIONS=", 0) != 0) {
            env.push_back(entry);
        }
    }
    env.push_back(std::string("LD_PRELOAD=") + FAULT_SHIM_PATH);
    if (!fail.empty()) env.push_back("FAULT_SHIM_FAIL=" + fail);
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

}  // namespace
