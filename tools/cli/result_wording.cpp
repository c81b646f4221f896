#include "cli/result_wording.h"

namespace cli {

namespace {

const char kAmbiguity[] =
    "    (a service whose answer is itself -1, 2 or 8 looks exactly like this failure)\n";
const char kDiagnoseHint[] = "    run 'rovuzozivoze-cli diagnose' to see which step fails\n";

}  // namespace

Verdict DescribeRemoteReqResult(int result) {
    const std::string code = std::to_string(result) + ": ";
    switch (result) {
        case -1:
            return {kExitFailure, code + "the selector is outside 1..8; nothing was sent\n" + kAmbiguity};
        case 2:
            return {kExitFailure,
                    code + "the request failed (network, protocol or service)\n" + kAmbiguity + kDiagnoseHint};
        case 8:
            return {kExitFailure,
                    code + "the services database has no \"KAVONDREX\"/tcp entry\n" + kAmbiguity + kDiagnoseHint};
        default:
            return {kExitAnswer, code + "the service's answer\n"};
    }
}

Verdict DescribeTestSendResult(int result) {
    const std::string code = std::to_string(result) + ": ";
    if (result == 0) return {kExitAnswer, code + "the service accepted the four values\n"};
    if (result == -1) {
        return {kExitFailure,
                code + "not accepted: the service refused the values, or the request failed\n"
                       "    (no services entry, network, protocol: the library does not say which)\n" +
                    kDiagnoseHint};
    }
    return {kExitFailure, code + "not a result ZEPMultsTestSendWin documents\n"};
}

}  // namespace cli
