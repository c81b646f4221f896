// SPDX-License-Identifier: MIT
#include "cli/result_wording.h"

#include "rovuzozivoze/message.h"

namespace cli {

namespace {

const char kAmbiguity[] =
    "    (a service whose answer is itself -1, 2 or 8 looks exactly like this failure)\n";
const char kDiagnoseHint[] = "    run 'rovuzozivoze-cli diagnose' to see which step fails\n";

}  // namespace

const char kStillWaiting[] =
    "rovuzozivoze-cli: still waiting for the service; the library waits up to 300 s per step\n"
    "    (the connect itself as long as the system lets it); --timeout SECONDS gives up sooner\n";

std::string DescribeTimeout(int seconds) {
    return "rovuzozivoze-cli: no result within " + std::to_string(seconds) +
           " s (--timeout); gave up waiting, the request may still have reached the service\n";
}

Verdict DescribeRemoteReqResult(int result, std::size_t textBytes) {
    const std::string code = std::to_string(result) + ": ";
    switch (result) {
        case -1:
            return {kExitFailure, code + "the selector is outside 1..8; nothing was sent\n" + kAmbiguity};
        case 2:
            if (sim::SIM_REMOTE_REQ_BODY + textBytes > sim::SIM_MAX_BODY) {
                return {kExitFailure, code + "the texts are too long for one frame: " +
                                          std::to_string(sim::SIM_REMOTE_REQ_BODY) + " + " + std::to_string(textBytes) +
                                          " = " + std::to_string(sim::SIM_REMOTE_REQ_BODY + textBytes) +
                                          " bytes of body, above " + std::to_string(sim::SIM_MAX_BODY) +
                                          "; nothing was sent\n"};
            }
            return {kExitFailure,
                    code + "the request failed (network, protocol or service)\n" + kAmbiguity + kDiagnoseHint};
        case 8:
            return {kExitFailure,
                    code + "the services database has no \"KAVONDREX\"/tcp entry, or the service answered 8\n" +
                        kDiagnoseHint};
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
