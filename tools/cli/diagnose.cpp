// SPDX-License-Identifier: MIT
#include "cli/diagnose.h"

#include <cstdint>
#include <string>
#include <vector>

#include "cli/result_wording.h"
#include "common/address_text.h"
#include "common/error_name.h"
#include "common/hex_text.h"
#include "common/services_file.h"
#include "rovuzozivoze/message.h"
#include "rovuzozivoze/platform.h"
#include "rovuzozivoze/protocol.h"
#include "rovuzozivoze/socket.h"

namespace cli {

namespace {

class StepReport {
public:
    explicit StepReport(std::ostream& out) : m_out(out) {}
    bool Pass(const char* step, const std::string& detail) {
        m_out << "[ok]   " << step << ": " << detail << std::endl;
        return true;
    }
    bool Fail(const char* step, const std::string& detail) {
        m_out << "[FAIL] " << step << ": " << detail << std::endl;
        return false;
    }

private:
    std::ostream& m_out;
};

// " (ECONNRESET, error 104)" when the step met a platform error.
std::string PlatformDetail(const ExchangeRecord& record) {
    return record.platformError != 0 ? " (" + tools::ErrorLabel(-record.platformError) + ")" : "";
}

std::string ServiceEntry() { return tools::ServiceEntryName(); }

std::string Seconds(int seconds) { return std::to_string(seconds) + " s"; }

std::string ConnectFailure(const ExchangeRecord& record, const std::string& endpoint) {
    const std::string detail = PlatformDetail(record);
    if (record.socketResult == -plat::kErrConnRefused) {
        return endpoint + " refused the connection" + detail +
               ": nothing listens on that port (is the service running?)";
    }
    if (record.socketResult == -plat::kErrTimedOut) {
        return "no answer from " + endpoint + ", the connect timed out" + detail +
               ": the host is down or a firewall drops the connection";
    }
    if (record.socketResult == -plat::kErrHostUnreach) return endpoint + " is unreachable" + detail + ": no route to that host";
    if (record.socketResult == -plat::kErrAddrInUse) return "no free local address and port to connect from" + detail;
    return "the connection to " + endpoint + " could not be established" + detail;
}

// The reply step: a failed receive, a frame of the wrong size, or the reply
// judged by the request it answers.
bool JudgeReply(const CSimMessage& message, std::uint32_t requestType, int waitSeconds, StepReport& report) {
    const ExchangeRecord& record = message.LastExchange();
    const std::vector<std::uint8_t>& bytes = record.received;
    const std::size_t got = bytes.size();
    const std::string hex = got > 0 ? " (" + tools::HexBytes(bytes) + ")" : "";
    const std::string wait = Seconds(waitSeconds);
    switch (record.step) {
        case ExchangeStep::Done: break;
        case ExchangeStep::Reply:
            return report.Fail("reply", "type " + std::to_string(sim::Get32(bytes, sim::SIM_TYPE_AT)) +
                                            ", body length " + std::to_string(got - sim::SIM_HEADER_SIZE) +
                                            ": a reply must have body length " +
                                            std::to_string(sim::SIM_REPLY_BODY) + " (" +
                                            std::to_string(sim::SIM_REPLY_SIZE) + " bytes), so every request fails" +
                                            hex);
        default:
            if (record.socketResult == CSimSocket::SOCK_TIMEOUT) {
                if (got == 0) {
                    return report.Fail("reply", "no reply within " + wait + " (a request waits " +
                                                    Seconds(sim::SIM_REQUEST_TIMEOUT) + ", then fails)");
                }
                return report.Fail("reply", "the reply stopped after " + std::to_string(got) + " bytes" + hex +
                                                ": nothing more within " + wait);
            }
            if (record.socketResult == CSimSocket::SOCK_CLOSED) {
                if (got == 0) return report.Fail("reply", "the service closed the connection without replying");
                if (got < sim::SIM_HEADER_SIZE) {
                    return report.Fail("reply", "the service closed after " + std::to_string(got) + " of the " +
                                                    std::to_string(sim::SIM_HEADER_SIZE) + " header bytes" + hex);
                }
                return report.Fail("reply", "header type " + std::to_string(sim::Get32(bytes, sim::SIM_TYPE_AT)) +
                                                ", body length " + std::to_string(sim::BodyLength(bytes)) +
                                                ", then the service closed after " +
                                                std::to_string(got - sim::SIM_HEADER_SIZE) + " body bytes" + hex);
            }
            return report.Fail("reply", "the connection failed while waiting for the reply (reset or error)" +
                                            PlatformDetail(record) + hex);
    }
    int type = 0;
    int value = 0;
    message.GetReply(type, value);
    const std::string shape = "type " + std::to_string(type) + ", body length " +
                              std::to_string(sim::SIM_REPLY_BODY) + ", value " + std::to_string(value);
    if (requestType == sim::MSG_REMOTE_REQ) {
        if (type != sim::MSG_REMOTE_REQ) {
            return report.Fail("reply", shape + ": a reply to a remote request must have type " +
                                            std::to_string(sim::MSG_REMOTE_REQ));
        }
        return report.Pass("reply", shape + ": the service's answer");
    }
    if (type != sim::MSG_MULTS_TEST) {
        return report.Fail("reply", shape + ": a reply to a test-send must have type " +
                                        std::to_string(sim::MSG_MULTS_TEST));
    }
    if (value != 0) {
        return report.Fail("reply", shape + ": well formed, but the service refused the test-send (only 0 accepts)");
    }
    return report.Pass("reply", shape + ": the service accepted the test-send");
}

// The request as it left, before the reply took its place in the message.
struct SentRequest {
    std::uint32_t type;
    std::size_t size;
    std::string hex;
};

// Explains the steps of the exchange that `message` went through, in the
// exchange's own order, up to the one that failed.
bool Explain(const CSimMessage& message, const std::string& givenHost, const SentRequest& request,
             int waitSeconds, StepReport& report) {
    const ExchangeRecord& record = message.LastExchange();
    const ExchangeStep step = record.step;
    if (step == ExchangeStep::Open) {
        return report.Fail("socket", "cannot create or bind a socket (out of descriptors?)" + PlatformDetail(record));
    }
    report.Pass("socket", "created and bound");

    if (step == ExchangeStep::Lookup) {
        if (record.status == ExchangeStatus::System) {
            return report.Fail("services entry",
                               "the services database could not be read (out of descriptors or memory?)");
        }
        return report.Fail("services entry", "no " + ServiceEntry() + " entry in the services database; add this " +
                                                 "line to " + std::string(tools::kServicesFile) +
                                                 " (with the port your service listens on in place of " +
                                                 std::to_string(tools::kSamplePort) +
                                                 "):  " + tools::SampleServicesLine());
    }
    report.Pass("services entry", ServiceEntry() + " is in the services database");
    if (record.port == 0 && step == ExchangeStep::Connect) {
        return report.Fail("port", "the entry gives port 0, where no service can listen");
    }
    report.Pass("port", std::to_string(record.port));

    const std::string hostLabel = "'" + message.Host() + "'" + (givenHost.empty() ? " (the default host)" : "");
    if (step == ExchangeStep::Resolve) {
        return report.Fail("host",
                           hostLabel + " does not resolve to an IPv4 address (check the name, /etc/hosts or DNS)");
    }
    const std::string endpoint = record.endpoint.Text();
    report.Pass("host", hostLabel + " resolves to " + endpoint.substr(0, endpoint.rfind(':')));

    if (step == ExchangeStep::Connect) return report.Fail("connect", ConnectFailure(record, endpoint));
    report.Pass("connect", endpoint + " accepted the connection");

    const char* sendStep = request.type == sim::MSG_REMOTE_REQ ? "remote request" : "test-send";
    if (step == ExchangeStep::Send) {
        return report.Fail(sendStep, record.socketResult == CSimSocket::SOCK_TIMEOUT
                                         ? "the connection took no data within " + Seconds(waitSeconds)
                                         : "sending failed: the connection was closed or reset" +
                                               PlatformDetail(record));
    }
    report.Pass(sendStep, "sent " + std::to_string(request.size) + " bytes: " + request.hex);
    return JudgeReply(message, request.type, waitSeconds, report);
}

}  // namespace

int RunDiagnose(const Request& request, std::ostream& out) {
    StepReport report(out);
    plat::StartSockets();
    CSimMessage message;
    std::uint32_t requestType = sim::MSG_MULTS_TEST;
    if (request.remote) {
        requestType = sim::MSG_REMOTE_REQ;
        if (!message.BuildRemoteReq(*request.remote, request.text1, request.host, request.text2, request.text3,
                                    request.byte1, request.byte2)) {
            report.Fail("remote request", "the three texts are too long for one frame (" +
                                              std::to_string(sim::SIM_REMOTE_REQ_BODY) +
                                              " + their lengths must stay at or below " +
                                              std::to_string(sim::SIM_MAX_BODY) + " bytes)");
            return kExitFailure;
        }
    } else {
        message.BuildMultsTest(request.host, 0, 0, 0, 0);
    }
    const SentRequest sent{requestType, message.Frame().size(), tools::HexBytes(message.Frame())};
    const int waitSeconds = request.timeoutSeconds.value_or(kDiagnoseWaitSeconds);
    message.Exchange(waitSeconds);
    return Explain(message, request.host, sent, waitSeconds, report) ? kExitAnswer : kExitFailure;
}

}  // namespace cli
