/* SPDX-License-Identifier: MIT */
// The built tools run as child processes of a test, inside its sandbox.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tool_testing {

struct ProcessResult {
    int exitStatus = -1;  // the exit code, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

// Runs `argv` to its end, collecting stdout and stderr; kills it (and fails
// the test) after `timeoutMs`. Fails the test when stderr holds a
// sanitizer report.
ProcessResult RunProcess(const std::vector<std::string>& argv, int timeoutMs = 60000);
// The same, calling `during(pid)` on a thread of its own once the process
// has started (e.g. to signal it); it is joined before the return.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::function<void(pid_t)>& during,
                         int timeoutMs = 60000);

// rovuzozivoze-cli with `args`.
ProcessResult RunCli(const std::vector<std::string>& args);
// rovuzozivoze-cli with `args`, and `during` beside it as for RunProcess.
ProcessResult RunCli(const std::vector<std::string>& args, const std::function<void(pid_t)>& during);
// The built rovuzozivoze-server.
std::string ServerPath();
// rovuzozivoze-server with `args`, for runs that end by themselves.
ProcessResult RunServer(const std::vector<std::string>& args);

// Starts `argv` with stdout going to `outFd` and stderr to `errFd` (when it
// is -1, stderr is inherited). Returns the process id.
pid_t Spawn(const std::vector<std::string>& argv, int outFd, int errFd);

// Waits for `pid` to end, at most `timeoutMs`: its exit status as in
// ProcessResult, or nothing while it still runs.
std::optional<int> TryWaitForExit(pid_t pid, int timeoutMs);

// Waits for `pid` to end, at most `timeoutMs`, then kills it. The exit
// status as in ProcessResult.
int WaitForExit(pid_t pid, int timeoutMs);

// Fails the current test when `err` holds a sanitizer report.
void ExpectNoSanitizerReport(const std::string& err, const std::string& who);

// A program's output split into its lines, without their newlines.
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace tool_testing
