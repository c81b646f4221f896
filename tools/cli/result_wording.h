// What a request function's result means, in words, and the exit status the
// CLI gives it.
#pragma once

#include <string>

namespace cli {

inline constexpr int kExitAnswer = 0;   // the result is a service answer
inline constexpr int kExitFailure = 1;  // the result is a failure code
inline constexpr int kExitUsage = 2;    // the command line was wrong; nothing was sent

struct Verdict {
    int exitStatus;
    std::string meaning;  // one or more lines, each ending in a newline
};

// For ZEPSimRemoteReq: -1, 2 and 8 are failure codes, anything else an answer.
Verdict DescribeRemoteReqResult(int result);
// For ZEPMultsTestSendWin: 0 accepted, anything else not.
Verdict DescribeTestSendResult(int result);

}  // namespace cli
