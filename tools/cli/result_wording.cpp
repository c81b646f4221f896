// SPDX-License-Identifier: MIT
#include "cli/result_wording.h"

#include "common/services_file.h"
#include "rovuzozivoze/protocol.h"

namespace cli {

namespace {

const char kAmbiguity[] =
    "    (a service whose answer is itself -1, 2 or 8 looks exactly like this failure)\n";

std::string DiagnoseHint(const std::string& diagnose) {
    return "    to see which step fails, run: " + diagnose + "\n";
}

// `text` as one word of a POSIX shell command line.
std::string ShellWord(const std::string& text) {
    bool plain = !text.empty();
    for (const char c : text) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '-' || c == '_' || c == ':' || c == '/';
        if (!safe) plain = false;
    }
    if (plain) return text;
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

std::string DiagnoseCommand(const std::string& host, std::optional<int> remoteSelector) {
    std::string command = "rovuzozivoze-cli diagnose";
    if (!host.empty()) command += " --host " + ShellWord(host);
    if (remoteSelector) command += " --remote " + std::to_string(*remoteSelector);
    return command;
}

std::string StillWaiting(std::chrono::seconds waited, bool first, std::optional<int> timeoutSeconds) {
    std::string text = "rovuzozivoze-cli: still waiting for the service (" + std::to_string(waited.count()) +
                       " s so far)";
    if (timeoutSeconds) text += "; gives up after " + std::to_string(*timeoutSeconds) + " s (--timeout)";
    if (!first) return text + "\n";
    text += "\n    the library waits up to " + std::to_string(sim::SIM_REQUEST_TIMEOUT) +
            " s per step (the connect itself as long as the system lets it)";
    return text + (timeoutSeconds ? "\n" : "; --timeout SECONDS gives up sooner\n");
}

std::string DescribeTimeout(int seconds) {
    return "rovuzozivoze-cli: no result within " + std::to_string(seconds) +
           " s (--timeout); gave up waiting, the request may still have reached the service\n";
}

Verdict DescribeRemoteReqResult(int result, std::size_t textBytes, const std::string& diagnose) {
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
                    code + "the request failed (network, protocol or service)\n" + kAmbiguity + DiagnoseHint(diagnose)};
        case 8:
            return {kExitFailure, code + "the services database has no " + tools::ServiceEntryName() +
                                      " entry, or the service answered 8\n" + DiagnoseHint(diagnose)};
        default:
            return {kExitAnswer, code + "the service's answer\n"};
    }
}

Verdict DescribeTestSendResult(int result, const std::string& diagnose) {
    const std::string code = std::to_string(result) + ": ";
    if (result == 0) return {kExitAnswer, code + "the service accepted the four values\n"};
    if (result == -1) {
        return {kExitFailure,
                code + "not accepted: the service refused the values, or the request failed\n"
                       "    (no services entry, network, protocol: the library does not say which)\n" +
                    DiagnoseHint(diagnose)};
    }
    return {kExitFailure, code + "not a result ZEPMultsTestSendWin documents\n"};
}

}  // namespace cli
