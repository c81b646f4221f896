/* SPDX-License-Identifier: MIT */
// What a request's outcome means, in words, and the exit status the CLI
// gives it. The bare integer on stdout is what the classic function returns
// for the same exchange; the words come from the second interface's outcome.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "cli/cli_arguments.h"
#include "rovuzozivoze_ext.h"

namespace cli {

inline constexpr int kExitAnswer = 0;   // the result is a service answer
inline constexpr int kExitFailure = 1;  // the result is a failure code
inline constexpr int kExitUsage = 2;    // the command line was wrong; nothing was sent
inline constexpr int kExitTimeout = 3;  // a time limit (--timeout, or the library's own) ran out first
// Ctrl-C cancelled the request: 128 + SIGINT, as a shell reports a program
// that SIGINT ended (on Windows too).
inline constexpr int kExitInterrupted = 130;

struct Verdict {
    int exitStatus;
    std::string meaning;  // one or more lines, each ending in a newline
};

// The diagnose command that examines the same request: with the user's
// --host (quoted for a POSIX shell when it needs it) unless that was empty,
// --port, -4 or -6 as given, and --remote SELECTOR for a remote request.
std::string DiagnoseCommand(const Request& request, std::optional<int> remoteSelector);

// One line naming the outcome's status, step, address, system error and
// time: `status "refused", step "connect", address 127.0.0.1:47001, system
// error 111 (ECONNREFUSED), 1 ms`.
std::string OutcomeFields(const rvz_outcome& outcome);

// For a remote request: the classic result -1, 2 and 8 are failure codes
// (exit status 1, even for a service that answered one of them), anything
// else an answer. `textBytes` is the three texts' length together: texts too
// long for one frame are named as such. `diagnose` is the DiagnoseCommand
// that a failure suggests; `timeoutMs` the --timeout given. A selector
// outside 1..8 is a usage error (exit status 2): nothing was sent.
Verdict DescribeRemoteReqOutcome(const rvz_outcome& outcome, std::size_t textBytes, const std::string& diagnose,
                                 std::optional<std::uint32_t> timeoutMs);
// For a test-send: accepted only when the service answered 0.
Verdict DescribeTestSendOutcome(const rvz_outcome& outcome, const std::string& diagnose,
                                std::optional<std::uint32_t> timeoutMs);

// Written to stderr while a request is still waiting, `waited` after its
// start: the first time with what the library's limits are and, unless
// --timeout SECONDS is set (`timeoutMs`), that it gives up sooner.
std::string StillWaiting(std::chrono::seconds waited, bool first, std::optional<std::uint32_t> timeoutMs);

}  // namespace cli
