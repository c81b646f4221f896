#include "cli/diagnose.h"

#include <cstdint>
#include <vector>

#include "cli/result_wording.h"
#include "common/address_text.h"
#include "common/hex_text.h"
#include "common/services_file.h"
#include "rovuzozivoze/message.h"
#include "rovuzozivoze/platform.h"
#include "rovuzozivoze/socket.h"
#include "rovuzozivoze/protocol.h"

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

std::string ConnectFailure(int code, const std::string& endpoint) {
    if (code == -plat::kErrConnRefused) {
        return endpoint + " refused the connection: nothing listens on that port (is the service running?)";
    }
    if (code == -plat::kErrTimedOut) {
        return "no answer from " + endpoint + " (timed out): the host is down or a firewall drops the connection";
    }
    if (code == -plat::kErrHostUnreach) return endpoint + " is unreachable: no route to that host";
    if (code == -plat::kErrAddrInUse) return "no free local address and port to connect from";
    return "the connection to " + endpoint + " could not be established";
}

// The reply step's verdict from ReceiveFrame's result and the bytes that came.
bool JudgeReply(int received, const CSimMessage& message, const std::vector<std::uint8_t>& bytes,
                StepReport& report) {
    const std::size_t got = bytes.size();
    const std::string hex = got > 0 ? " (" + tools::HexBytes(bytes) + ")" : "";
    if (received == sim::SIM_REPLY_SIZE) {
        int type = 0;
        int value = 0;
        message.GetReply(type, value);
        const std::string shape =
            "type " + std::to_string(type) + ", body length 4, value " + std::to_string(value);
        if (type != sim::MSG_MULTS_TEST) {
            return report.Fail("reply", shape + ": a reply to a test-send must have type 2");
        }
        if (value != 0) {
            return report.Fail("reply", shape + ": well formed, but the service refused the test-send (only 0 accepts)");
        }
        return report.Pass("reply", shape + ": the service accepted the test-send");
    }
    if (received > 0) {
        return report.Fail("reply", "type " + std::to_string(sim::Get32(bytes, 0)) + ", body length " +
                                        std::to_string(got - sim::SIM_HEADER_SIZE) +
                                        ": a reply must have body length 4 (10 bytes), so every request fails" + hex);
    }
    if (received == CSimSocket::SOCK_TIMEOUT) {
        if (got == 0) {
            return report.Fail("reply", "no reply within " + std::to_string(kDiagnoseWaitSeconds) +
                                            " s (a request waits 300 s, then fails)");
        }
        return report.Fail("reply", "the reply stopped after " + std::to_string(got) + " bytes" + hex +
                                        ": nothing more within " + std::to_string(kDiagnoseWaitSeconds) + " s");
    }
    if (received == CSimSocket::SOCK_CLOSED) {
        if (got == 0) return report.Fail("reply", "the service closed the connection without replying");
        if (got < sim::SIM_HEADER_SIZE) {
            return report.Fail("reply", "the service closed after " + std::to_string(got) + " of the 6 header bytes" + hex);
        }
        const int announced = sim::Get16(bytes, 4);
        return report.Fail("reply", "header type " + std::to_string(sim::Get32(bytes, 0)) + ", body length " +
                                        std::to_string(announced) + ", then the service closed after " +
                                        std::to_string(got - sim::SIM_HEADER_SIZE) + " body bytes" + hex);
    }
    return report.Fail("reply", "the connection failed while waiting for the reply (reset or error)" + hex);
}

}  // namespace

int RunDiagnose(const std::string& host, std::ostream& out) {
    StepReport report(out);
    plat::StartSockets();

    std::uint16_t port = 0;
    const plat::LookupResult lookup = plat::LookupServicePort(sim::SIM_SERVICE_NAME, sim::SIM_SERVICE_PROTOCOL, &port);
    if (lookup == plat::LookupResult::Failed) {
        report.Fail("services entry", "the services database could not be read (out of descriptors or memory?)");
        return kExitFailure;
    }
    if (lookup == plat::LookupResult::NoEntry) {
        report.Fail("services entry",
                    "no \"KAVONDREX\"/tcp entry in the services database; add this line to " +
                        std::string(tools::kServicesFile) +
                        " (with the port your service listens on in place of 47001):  KAVONDREX 47001/tcp");
        return kExitFailure;
    }
    report.Pass("services entry", "\"KAVONDREX\"/tcp is in the services database");
    if (port == 0) {
        report.Fail("port", "the entry gives port 0, where no service can listen");
        return kExitFailure;
    }
    report.Pass("port", std::to_string(port));

    const std::string hostText = host.empty() ? std::string(g_strDefaultHost) : host;
    const std::string hostLabel = "'" + hostText + "'" + (host.empty() ? " (the default host)" : "");
    plat::Ipv4Address address;
    if (plat::ResolveIPv4(hostText, &address) != 0) {
        report.Fail("host", hostLabel + " does not resolve to an IPv4 address (check the name, /etc/hosts or DNS)");
        return kExitFailure;
    }
    const std::string dotted = tools::DottedAddress(address);
    report.Pass("host", hostLabel + " resolves to " + dotted);

    const std::string endpoint = dotted + ":" + std::to_string(port);
    CSimSocket socket;
    if (socket.Open() != 0) {
        report.Fail("connect", "cannot create a socket");
        return kExitFailure;
    }
    const int connected = socket.ConnectTo(dotted, port);
    if (connected != 0) {
        report.Fail("connect", ConnectFailure(connected, endpoint));
        return kExitFailure;
    }
    report.Pass("connect", endpoint + " accepted the connection");

    CSimMessage message;
    message.BuildMultsTest(hostText, 0, 0, 0, 0);
    const std::string request = tools::HexBytes(message.Frame());
    const int sent = socket.SendFrame(message, kDiagnoseWaitSeconds);
    if (sent != static_cast<int>(message.Frame().size())) {
        report.Fail("test-send", sent == CSimSocket::SOCK_TIMEOUT ? "the connection took no data within " +
                                                            std::to_string(kDiagnoseWaitSeconds) + " s"
                                                      : "sending failed: the connection was closed or reset");
        return kExitFailure;
    }
    report.Pass("test-send", "sent " + std::to_string(sent) + " bytes: " + request);

    const int received = socket.ReceiveFrame(message, kDiagnoseWaitSeconds);
    return JudgeReply(received, message, socket.ReceiveBuffer(), report) ? kExitAnswer : kExitFailure;
}

}  // namespace cli
