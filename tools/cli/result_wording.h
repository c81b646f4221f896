/* SPDX-License-Identifier: MIT */
// What a request function's result means, in words, and the exit status the
// CLI gives it.
#pragma once

#include <cstddef>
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

// For ZEPSimRemoteReq: -1, 2 and 8 are failure codes, anything else an answer.
// `textBytes` is the three texts' length together: a 2 for texts too long for
// one frame is named as such (the library refused them before sending).
Verdict DescribeRemoteReqResult(int result, std::size_t textBytes);
// For ZEPMultsTestSendWin: 0 accepted, anything else not.
Verdict DescribeTestSendResult(int result);

// Written to stderr when a request is still waiting after a second.
extern const char kStillWaiting[];
// The stderr line when --timeout SECONDS passed first.
std::string DescribeTimeout(int seconds);

}  // namespace cli
