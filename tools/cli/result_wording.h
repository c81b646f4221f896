/* SPDX-License-Identifier: MIT */
// What a request function's result means, in words, and the exit status the
// CLI gives it.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace cli {

inline constexpr int kExitAnswer = 0;   // the result is a service answer
inline constexpr int kExitFailure = 1;  // the result is a failure code
inline constexpr int kExitUsage = 2;    // the command line was wrong; nothing was sent
inline constexpr int kExitTimeout = 3;  // --timeout passed before the library returned

struct Verdict {
    int exitStatus;
    std::string meaning;  // one or more lines, each ending in a newline
};

// The diagnose command that examines the same request: with the user's
// --host (quoted for a POSIX shell when it needs it) unless that was empty,
// and --remote SELECTOR for a remote request.
std::string DiagnoseCommand(const std::string& host, std::optional<int> remoteSelector);

// For ZEPSimRemoteReq: -1, 2 and 8 are failure codes, anything else an answer.
// `textBytes` is the three texts' length together: a 2 for texts too long for
// one frame is named as such (the library refused them before sending).
// `diagnose` is the DiagnoseCommand that a failure suggests.
Verdict DescribeRemoteReqResult(int result, std::size_t textBytes, const std::string& diagnose);
// For ZEPMultsTestSendWin: 0 accepted, anything else not.
Verdict DescribeTestSendResult(int result, const std::string& diagnose);

// Written to stderr while a request is still waiting, `waited` after its
// start: the first time with what the library's limits are and, unless
// --timeout SECONDS is set (`timeoutSeconds`), that it gives up sooner.
std::string StillWaiting(std::chrono::seconds waited, bool first, std::optional<int> timeoutSeconds);
// The stderr line when --timeout SECONDS passed first.
std::string DescribeTimeout(int seconds);

}  // namespace cli
