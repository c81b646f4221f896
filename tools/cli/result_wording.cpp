// SPDX-License-Identifier: MIT
#include "cli/result_wording.h"

#include "common/number_text.h"
#include "common/services_file.h"
#include "rovuzozivoze/protocol.h"

namespace cli {

namespace {

std::string DiagnoseHint(const std::string& diagnose) {
    return "    to see each step explained, run: " + diagnose + "\n";
}

// `text` as one word of a POSIX shell command line.
std::string ShellWord(const std::string& text) {
    // An empty text counts as not plain, so it comes out as '' and still takes its place as a word
    // instead of vanishing from the command line.
    bool plain = !text.empty();
    for (const char c : text) {
        // This is a list of what may stay bare. Everything else, including spaces, `$` and the
        // bytes of non-ASCII characters, leads to quoting. The colon is on it so that IPv6
        // addresses stay readable.
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '-' || c == '_' || c == ':' || c == '/';
        if (!safe) plain = false;
    }
    if (plain) return text;
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so each quote in the text closes the quoted
    // part, adds an escaped quote and opens a new part: it's becomes 'it'\''s'.
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Whether the request may have left: from the send step on, some or all of
// it may have reached the service.
bool MayHaveReached(const rvz_outcome& outcome) {
    // Every other step counts as before sending, and Reach then states that nothing was sent. A
    // new step at or after the send has to be added here, or that statement becomes false.
    return outcome.step == RVZ_STEP_SEND || outcome.step == RVZ_STEP_RECEIVE || outcome.step == RVZ_STEP_DONE;
}

std::string Reach(const rvz_outcome& outcome) {
    return MayHaveReached(outcome) ? "the request may have reached the service" : "nothing was sent";
}

// The words and exit status of a call that did not get an answer. `code` is
// "2: " or "-1: "; `failed` what a failure is called for this command.
Verdict Unanswered(const rvz_outcome& outcome, const std::string& code, const std::string& failed,
                   const std::string& diagnose, std::optional<std::uint32_t> timeoutMs) {
    const std::string fields = "    " + OutcomeFields(outcome) + "\n";
    switch (outcome.status) {
        case RVZ_NO_SERVICE:
            return {kExitFailure, code + "the services database has no " + tools::ServiceEntryName() +
                                      " entry; nothing was sent (add it, or give --port N)\n" + fields +
                                      DiagnoseHint(diagnose)};
        case RVZ_BAD_ARGUMENT:
            return {kExitFailure, code + outcome.message + "; nothing was sent\n" + fields};
        case RVZ_TIMED_OUT: {
            const bool callLimit = timeoutMs && outcome.elapsed_ms + 100u >= *timeoutMs;
            const std::string limit =
                callLimit ? "no result within " + tools::SecondsText(*timeoutMs) + " s (--timeout)"
                          : "a limit of the library ran out (" + std::to_string(sim::SIM_REQUEST_TIMEOUT) +
                                " s for each wait, the system's for the connect)";
            return {kExitTimeout, code + "timed out: " + outcome.message + "\n" + fields + "    " + limit + "; " +
                                      Reach(outcome) + "\n"};
        }
        case RVZ_CANCELLED:
            return {kExitInterrupted,
                    code + "interrupted: " + outcome.message + "\n" + fields + "    cancelled by Ctrl-C; " +
                        Reach(outcome) + "\n"};
        default:
            return {kExitFailure, code + failed + outcome.message + "\n" + fields + DiagnoseHint(diagnose)};
    }
}

}  // namespace

// The texts, the values and --timeout are not carried over, so the suggested command examines the
// same target but does not repeat the request in full.
std::string DiagnoseCommand(const Request& request, std::optional<int> remoteSelector) {
    std::string command = "rovuzozivoze-cli diagnose";
    // The host is the only free text in the command, and so the only part that needs quoting; the
    // others are fixed words or integers.
    if (!request.host.empty()) command += " --host " + ShellWord(request.host);
    if (request.port) command += " --port " + std::to_string(*request.port);
    if (request.ipv4Only) command += " -4";
    if (request.ipv6Only) command += " -6";
    if (remoteSelector) command += " --remote " + std::to_string(*remoteSelector);
    return command;
}

std::string OutcomeFields(const rvz_outcome& outcome) {
    std::string error = "no system error";
    if (outcome.system_error != 0) {
        const char* name = rvz_error_name(outcome.system_error);
        error = "system error " + std::to_string(outcome.system_error) +
                (*name != '\0' ? " (" + std::string(name) + ")" : std::string());
    }
    const std::string address = outcome.address[0] != '\0' ? std::string("address ") + outcome.address : "no address";
    return std::string("status \"") + rvz_status_name(outcome.status) + "\", step \"" + rvz_step_name(outcome.step) +
           "\", " + address + ", " + error + ", " + std::to_string(outcome.elapsed_ms) + " ms";
}

Verdict DescribeRemoteReqOutcome(const rvz_outcome& outcome, std::size_t textBytes, const std::string& diagnose,
                                 std::optional<std::uint32_t> timeoutMs) {
    const int result = outcome.classic_result;
    const std::string code = std::to_string(result) + ": ";
    if (outcome.status == RVZ_ANSWERED) {
        if (result == -1 || result == 2 || result == 8) {
            return {kExitFailure, code + "the service's answer, " + std::to_string(result) +
                                      ", which ZEPSimRemoteReq also returns for a failure: exit status 1 as for one\n"};
        }
        return {kExitAnswer, code + "the service's answer\n"};
    }
    if (outcome.status == RVZ_BAD_ARGUMENT && result == -1) {
        return {kExitUsage, code + "the selector is outside 1..8; nothing was sent\n"};
    }
    if (outcome.status == RVZ_BAD_ARGUMENT && sim::SIM_REMOTE_REQ_BODY + textBytes > sim::SIM_MAX_BODY) {
        return {kExitFailure, code + "the texts are too long for one frame: " + std::to_string(sim::SIM_REMOTE_REQ_BODY) +
                                  " + " + std::to_string(textBytes) + " = " +
                                  std::to_string(sim::SIM_REMOTE_REQ_BODY + textBytes) + " bytes of body, above " +
                                  std::to_string(sim::SIM_MAX_BODY) + "; nothing was sent\n"};
    }
    return Unanswered(outcome, code, "the request failed: ", diagnose, timeoutMs);
}

Verdict DescribeTestSendOutcome(const rvz_outcome& outcome, const std::string& diagnose,
                                std::optional<std::uint32_t> timeoutMs) {
    const std::string code = std::to_string(outcome.classic_result) + ": ";
    if (outcome.status == RVZ_ANSWERED) {
        if (outcome.value == 0) return {kExitAnswer, code + "the service accepted the four values\n"};
        return {kExitFailure,
                code + "not accepted: the service refused the values (it answered " + std::to_string(outcome.value) +
                    ")\n"};
    }
    return Unanswered(outcome, code, "not accepted, the request failed: ", diagnose, timeoutMs);
}

std::string StillWaiting(std::chrono::seconds waited, bool first, std::optional<std::uint32_t> timeoutMs) {
    std::string text = "rovuzozivoze-cli: still waiting for the service (" + std::to_string(waited.count()) +
                       " s so far)";
    if (timeoutMs) text += "; gives up after " + tools::SecondsText(*timeoutMs) + " s (--timeout)";
    if (!first) return text + "\n";
    text += "\n    the library waits up to " + std::to_string(sim::SIM_REQUEST_TIMEOUT) +
            " s per step (the connect itself as long as the system lets it)";
    return text + (timeoutMs ? "" : "; --timeout SECONDS gives up sooner") + "; Ctrl-C cancels\n";
}

}  // namespace cli
