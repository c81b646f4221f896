// SPDX-License-Identifier: MIT
#include "cli/diagnose.h"

#include <cstdint>
#include <optional>
#include <cerrno>
#include <string>
#include <vector>

#include "cli/ext_call.h"
#include "cli/outcome_json.h"
#include "cli/request_bytes.h"
#include "cli/result_wording.h"
#include "common/error_name.h"
#include "common/hex_text.h"
#include "common/number_text.h"
#include "common/services_file.h"
#include "rovuzozivoze/protocol.h"

namespace cli {

namespace {

// The system's "address in use", as outcome.system_error gives it.
#ifdef _WIN32
constexpr int kAddressInUse = 10048;  // WSAEADDRINUSE
#else
constexpr int kAddressInUse = EADDRINUSE;
#endif


// The steps checked, in order, printed once all are: one line each, or
// with --json one object.
class StepReport {
public:
    explicit StepReport(const rvz_outcome& outcome) : m_outcome(outcome) {}
    bool Pass(const char* step, const std::string& detail) {
        m_steps.push_back({step, true, detail});
        return true;
    }
    bool Fail(const char* step, const std::string& detail) {
        m_steps.push_back({step, false, detail});
        return false;
    }
    // The last line (the step that failed, or the reply) with the call's time.
    void PrintText(std::ostream& out) const {
        for (std::size_t i = 0; i < m_steps.size(); ++i) {
            const CheckedStep& step = m_steps[i];
            out << (step.passed ? "[ok]   " : "[FAIL] ") << step.name << ": " << step.detail
                << (i + 1 == m_steps.size() ? Took() : "") << std::endl;
        }
    }
    void PrintJson(std::ostream& out, bool passed) const {
        out << DiagnoseJson(m_outcome, m_steps, passed) << std::flush;
    }

private:
    // The time is that of the whole call, not of the step on whose line it stands, which is why it
    // appears only on the line that ends the report.
    std::string Took() const { return "; the call took " + std::to_string(m_outcome.elapsed_ms) + " ms"; }

    const rvz_outcome& m_outcome;
    std::vector<CheckedStep> m_steps;
};

// What diagnose knows of the request besides its outcome.
struct Sent {
    std::vector<std::uint8_t> frame;
    const char* step;  // "test-send" or "remote request"
    std::uint32_t waitMs;
};

std::string Seconds(std::uint32_t ms) { return tools::SecondsText(ms) + " s"; }

// " (ECONNRESET, error 104)" when the step met a system error.
std::string ErrorDetail(const rvz_outcome& outcome) {
    return outcome.system_error != 0 ? " (" + tools::ErrorLabel(outcome.system_error) + ")" : "";
}

// The number in `message` right after `words` ("after 5 bytes": 5), or none.
// Some details of a failed receive are in the outcome's message only.
std::optional<std::size_t> NumberAfter(const std::string& message, const std::string& words) {
    // Only the first place where `words` occurs is looked at, and the digits must follow at once:
    // "after 5 bytes" gives 5, "after a reset" gives none. The digit count is what tells a real 0
    // from no number.
    const std::size_t at = message.find(words);
    if (at == std::string::npos) return std::nullopt;
    std::size_t number = 0;
    std::size_t digits = 0;
    for (std::size_t i = at + words.size(); i < message.size() && message[i] >= '0' && message[i] <= '9'; ++i) {
        number = number * 10 + static_cast<std::size_t>(message[i] - '0');
        ++digits;
    }
    return digits > 0 ? std::optional<std::size_t>(number) : std::nullopt;
}

// "127.0.0.1" of "127.0.0.1:47001", "::1" of "[::1]:47001".
std::string AddressHost(const std::string& address) {
    // The last colon is the one before the port, since an IPv6 address has colons of its own.
    // Without a colon the whole text is kept.
    std::string host = address.substr(0, address.rfind(':'));
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return host;
}

std::string Interrupted(const rvz_outcome& outcome) {
    // An interrupted send counts as possibly delivered, because some or all of the frame may
    // already have left. In the earlier steps no request data has gone out.
    const bool left = outcome.step == RVZ_STEP_SEND || outcome.step == RVZ_STEP_RECEIVE;
    return std::string("interrupted by Ctrl-C; ") + (left ? "the request may have reached the service"
                                                          : "nothing was sent");
}

std::string ConnectFailure(const rvz_outcome& outcome) {
    const std::string endpoint = outcome.address;
    const std::string detail = ErrorDetail(outcome);
    switch (outcome.status) {
        case RVZ_REFUSED:
            return endpoint + " refused the connection" + detail +
                   ": nothing listens on that port (is the service running?)";
        case RVZ_TIMED_OUT:
            return "no answer from " + endpoint + ", the connect timed out" + detail +
                   ": the host is down or a firewall drops the connection";
        case RVZ_UNREACHABLE: return endpoint + " is unreachable" + detail + ": no route to that host";
        default: break;
    }
    if (outcome.system_error == kAddressInUse) return "no free local address and port to connect from" + detail;
    return "the connection to " + endpoint + " could not be established" + detail;
}

// A receive that ended before a whole reply: silence, a close or a reset.
bool JudgeBrokenReply(const rvz_outcome& outcome, const Sent& sent, StepReport& report) {
    const std::string message = outcome.message;
    const std::string wait = Seconds(sent.waitMs);
    if (outcome.status == RVZ_TIMED_OUT) {
        const std::optional<std::size_t> got = NumberAfter(message, "stopped after ");
        if (!got) {
            return report.Fail("reply", "no reply within " + wait + " (a request waits " +
                                            Seconds(sim::SIM_REQUEST_TIMEOUT * 1000u) + ", then fails)");
        }
        return report.Fail("reply", "the reply stopped after " + std::to_string(*got) + " bytes: nothing more within " +
                                        wait);
    }
    if (outcome.status == RVZ_CLOSED) {
        const std::optional<std::size_t> got = NumberAfter(message, "after ");
        if (outcome.system_error != 0) {
            return report.Fail("reply", "the connection was reset while waiting for the reply" +
                                            (got ? " (after " + std::to_string(*got) + " bytes)" : std::string()) +
                                            ErrorDetail(outcome));
        }
        if (!got) return report.Fail("reply", "the service closed the connection without replying");
        if (*got < sim::SIM_HEADER_SIZE) {
            return report.Fail("reply", "the service closed after " + std::to_string(*got) + " of the " +
                                            std::to_string(sim::SIM_HEADER_SIZE) + " header bytes");
        }
        return report.Fail("reply", "header type " + std::to_string(outcome.reply_type) +
                                        ", then the service closed after " +
                                        std::to_string(*got - sim::SIM_HEADER_SIZE) + " of the " +
                                        std::to_string(sim::SIM_REPLY_BODY) + " body bytes");
    }
    return report.Fail("reply", "the connection failed while waiting for the reply" + ErrorDetail(outcome) + ": " +
                                    message);
}

// The reply step: a broken receive, a frame of the wrong shape, or the reply
// judged by the request it answers.
bool JudgeReply(const rvz_outcome& outcome, const Sent& sent, std::uint32_t requestType, StepReport& report) {
    if (outcome.status == RVZ_CANCELLED) return report.Fail("reply", Interrupted(outcome));
    if (outcome.status != RVZ_ANSWERED && outcome.status != RVZ_BAD_REPLY) {
        return JudgeBrokenReply(outcome, sent, report);
    }
    const std::optional<std::size_t> bodyLength = NumberAfter(outcome.message, "body length ");
    if (outcome.status == RVZ_BAD_REPLY && bodyLength) {
        return report.Fail("reply", "type " + std::to_string(outcome.reply_type) + ", body length " +
                                        std::to_string(*bodyLength) + ": a reply must have body length " +
                                        std::to_string(sim::SIM_REPLY_BODY) + " (" +
                                        std::to_string(sim::SIM_REPLY_SIZE) + " bytes), so every request fails");
    }
    const std::string shape = "type " + std::to_string(outcome.reply_type) + ", body length " +
                              std::to_string(sim::SIM_REPLY_BODY) + ", value " + std::to_string(outcome.value);
    if (outcome.reply_type != requestType) {
        return report.Fail("reply", shape + ": a reply to a " + (requestType == sim::MSG_REMOTE_REQ ? "remote request"
                                                                                                  : "test-send") +
                                        " must have type " + std::to_string(requestType));
    }
    if (requestType == sim::MSG_REMOTE_REQ) return report.Pass("reply", shape + ": the service's answer");
    if (outcome.value != 0) {
        return report.Fail("reply", shape + ": well formed, but the service refused the test-send (only 0 accepts)");
    }
    return report.Pass("reply", shape + ": the service accepted the test-send");
}

// The services entry and its port, or the port given.
bool ExplainPort(const Request& request, const rvz_outcome& outcome, StepReport& report) {
    if (request.port) {
        report.Pass("services entry", "not looked up: --port " + std::to_string(*request.port) + " given");
        return report.Pass("port", std::to_string(*request.port) + " (--port)");
    }
    const std::string entry = tools::ServiceEntryName();
    if (outcome.step == RVZ_STEP_SERVICE) {
        if (outcome.status == RVZ_NO_SERVICE) {
            return report.Fail("services entry", "no " + entry + " entry in the services database; add this line to " +
                                                     std::string(tools::kServicesFile) +
                                                     " (with the port your service listens on in place of " +
                                                     std::to_string(tools::kSamplePort) +
                                                     "), or give --port N:  " + tools::SampleServicesLine());
        }
        return report.Fail("services entry",
                           "the services database could not be read (out of descriptors or memory?): " +
                               std::string(outcome.message));
    }
    report.Pass("services entry", entry + " is in the services database");
    // The library connects to the entry's port; 0 is one no service can
    // listen on, which the connect alone would not say.
    unsigned int port = 0;
    const bool found = rvz_service_port(&port, nullptr) == RVZ_ANSWERED;
    if (found && port == 0 && outcome.step == RVZ_STEP_CONNECT) {
        return report.Fail("port", "the entry gives port 0, where no service can listen");
    }
    return report.Pass("port", found ? std::to_string(port) : std::string("(the entry is gone again)"));
}

// The text continues "does not resolve", hence the leading space. ParseArguments refuses -4
// together with -6, so the order of the two tests does not matter.
const char* FamilyWords(const Request& request) {
    if (request.ipv4Only) return " to an IPv4 address (check the name, /etc/hosts or DNS, or leave out -4)";
    if (request.ipv6Only) return " to an IPv6 address (check the name, /etc/hosts or DNS, or leave out -6)";
    return " to any address (check the name, /etc/hosts or DNS)";
}

// Explains the outcome's steps in the order the call takes them, up to the
// one where it ended.
bool Explain(const Request& request, const rvz_outcome& outcome, const Sent& sent, std::uint32_t requestType,
             StepReport& report) {
    if (outcome.status == RVZ_CANCELLED && outcome.step == RVZ_STEP_SERVICE) {
        return report.Fail("services entry", Interrupted(outcome));
    }
    if (!ExplainPort(request, outcome, report)) return false;

    const std::string hostLabel = "'" + (request.host.empty() ? std::string(kDefaultHost) : request.host) + "'" +
                                  (request.host.empty() ? " (the default host)" : "");
    if (outcome.step == RVZ_STEP_RESOLVE) {
        if (outcome.status == RVZ_UNRESOLVED) {
            return report.Fail("host", hostLabel + " does not resolve" + FamilyWords(request));
        }
        if (outcome.status == RVZ_CANCELLED) return report.Fail("host", Interrupted(outcome));
        return report.Fail("host", hostLabel + " could not be resolved" + ErrorDetail(outcome) + ": " +
                                       std::string(outcome.message));
    }
    report.Pass("host", hostLabel + " resolves to " + AddressHost(outcome.address));

    if (outcome.step == RVZ_STEP_SOCKET) {
        return report.Fail("socket", "cannot create a socket for " + std::string(outcome.address) +
                                         " (out of descriptors, or no support for its family?)" +
                                         ErrorDetail(outcome));
    }
    report.Pass("socket", "created");

    if (outcome.step == RVZ_STEP_CONNECT) {
        return report.Fail("connect", outcome.status == RVZ_CANCELLED ? Interrupted(outcome) : ConnectFailure(outcome));
    }
    report.Pass("connect", std::string(outcome.address) + " accepted the connection");

    if (outcome.step == RVZ_STEP_SEND) {
        if (outcome.status == RVZ_CANCELLED) return report.Fail(sent.step, Interrupted(outcome));
        return report.Fail(sent.step, outcome.status == RVZ_TIMED_OUT
                                          ? "the connection took no data within " + Seconds(sent.waitMs)
                                          : "sending failed: the connection was closed or reset" +
                                                ErrorDetail(outcome));
    }
    report.Pass(sent.step, "sent " + std::to_string(sent.frame.size()) + " bytes: " + tools::HexBytes(sent.frame));
    return JudgeReply(outcome, sent, requestType, report);
}

}  // namespace

int RunDiagnose(const Request& request, rvz_cancel* cancel, std::ostream& out) {
    rvz_options options = RequestOptions(request, cancel);
    const std::uint32_t waitMs = request.timeoutMs.value_or(kDiagnoseWaitSeconds * 1000u);
    options.io_timeout_ms = waitMs;
    options.connect_timeout_ms = options.io_timeout_ms;
    Sent sent{{}, "test-send", waitMs};
    std::uint32_t requestType = sim::MSG_MULTS_TEST;
    rvz_outcome outcome{};
    if (request.remote) {
        requestType = sim::MSG_REMOTE_REQ;
        sent.step = "remote request";
        sent.frame = RemoteRequestBytes(*request.remote, request.text1, request.text2, request.text3, request.byte1,
                                        request.byte2);
        outcome = SendRemoteRequest(options, request, *request.remote);
    } else {
        const int zeros[4] = {0, 0, 0, 0};
        sent.frame = TestSendBytes(zeros);
        outcome = SendTestSend(options, zeros);
    }
    StepReport report(outcome);
    const auto finish = [&](bool passed) {
        if (request.json) {
            report.PrintJson(out, passed);
        } else {
            report.PrintText(out);
        }
        if (passed) return kExitAnswer;
        return outcome.status == RVZ_CANCELLED ? kExitInterrupted : kExitFailure;
    };
    if (outcome.status == RVZ_BAD_ARGUMENT) {
        const std::size_t body = sent.frame.size() - sim::SIM_HEADER_SIZE;
        report.Fail(sent.step, body > sim::SIM_MAX_BODY
                                   ? "the three texts are too long for one frame (" +
                                         std::to_string(sim::SIM_REMOTE_REQ_BODY) +
                                         " + their lengths must stay at or below " + std::to_string(sim::SIM_MAX_BODY) +
                                         " bytes)"
                                   : std::string(outcome.message));
        return finish(false);
    }
    return finish(Explain(request, outcome, sent, requestType, report));
}

}  // namespace cli
