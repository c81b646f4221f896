// SPDX-License-Identifier: MIT
#include "rovuzozivoze/message.h"

#include <span>

#include "rovuzozivoze/resolve_bounded.h"
#include "rovuzozivoze/socket.h"

using namespace sim;

// Builds request frames and carries them over a socket, leaving the reply in the same buffer. A
// build function picks the host and writes the frame, then Exchange sets up a socket policy and
// runs ExchangeOn, which looks up the port, connects, sends and receives. Each way out passes
// through Finish, directly or by way of Failed, so m_record tells where and why the exchange
// ended. Because the reply takes the request's place, the frame has to be built again before
// another exchange.
void CSimMessage::SelectHost(const std::string& host) { m_host = host.empty() ? std::string(g_strDefaultHost) : host; }

// The body is 4 bytes of selector, three texts with 2-byte lengths, and 2 single bytes: 12 plus
// the texts. With "ab", "" and "xyz" it is 17 bytes and the frame 23. The host selects the
// destination and is not part of the frame.
bool CSimMessage::BuildRemoteReq(int selector, const std::string& text1, const std::string& host,
                                 const std::string& text2, const std::string& text3, int byte1, int byte2) {
    SelectHost(host);
    // Cleared before the size check, so a refused build on a reused message leaves no old frame
    // behind.
    m_frame.clear();
    // Summed one by one so that even absurd lengths cannot wrap around.
    std::size_t body = SIM_REMOTE_REQ_BODY;
    for (const std::string* text : {&text1, &text2, &text3}) {
        // body stays at or below SIM_MAX_BODY throughout, so the subtraction cannot go below zero.
        // Texts of 65,523 bytes together pass; one more is refused.
        if (text->size() > SIM_MAX_BODY - body) return false;
        body += text->size();
    }
    m_frame.assign(SIM_HEADER_SIZE + body, 0);
    Put32(m_frame, SIM_TYPE_AT, MSG_REMOTE_REQ);
    Put16(m_frame, SIM_LENGTH_AT, static_cast<std::uint16_t>(body));
    Put32(m_frame, SIM_HEADER_SIZE, static_cast<std::uint32_t>(selector));
    std::size_t position = SIM_HEADER_SIZE + 4;
    AppendString(text1, position);
    AppendString(text2, position);
    AppendString(text3, position);
    // Keeps the low 8 bits: 258 is written as 2.
    m_frame[position] = static_cast<std::uint8_t>(byte1);
    m_frame[position + 1] = static_cast<std::uint8_t>(byte2);
    return true;
}

void CSimMessage::BuildMultsTest(const std::string& host, int value1, int value2, int value3, int value4) {
    SelectHost(host);
    // The size is fixed at 6 + 16 = 22 bytes, with the four values at offsets 6, 10, 14 and 18.
    m_frame.assign(SIM_HEADER_SIZE + SIM_MULTS_TEST_BODY, 0);
    Put32(m_frame, SIM_TYPE_AT, MSG_MULTS_TEST);
    Put16(m_frame, SIM_LENGTH_AT, SIM_MULTS_TEST_BODY);
    std::size_t at = SIM_HEADER_SIZE;
    for (const int value : {value1, value2, value3, value4}) {
        Put32(m_frame, at, static_cast<std::uint32_t>(value));
        at += 4;
    }
}

// The frame is already sized for the field; this never resizes it.
void CSimMessage::AppendString(const std::string& text, std::size_t& position) {
    // The cast loses nothing, since BuildRemoteReq has already refused bodies over 65,535 bytes.
    Put16(m_frame, position, static_cast<std::uint16_t>(text.size()));
    std::copy(text.begin(), text.end(), m_frame.begin() + static_cast<std::ptrdiff_t>(position + 2));
    // Moves the caller's position past the length and the text, so the next field follows
    // directly: 2 bytes of text at position 10 leave it at 14.
    position += 2 + text.size();
}

ExchangeSettings ExchangeSettings::Classic(int limitSeconds) {
    ExchangeSettings settings;
    // A negative limit becomes -1, meaning none. Multiplying as long long matters: 3,000,000
    // seconds are 3,000,000,000 ms, more than a 32-bit int holds.
    settings.waitLimit = std::chrono::milliseconds(limitSeconds < 0 ? -1 : limitSeconds * 1000LL);
    return settings;
}

int CSimMessage::Exchange(int limit) { return Exchange(ExchangeSettings::Classic(limit)); }

namespace {

// What a failed socket step means to a caller, from its CSimSocket code and
// the platform error behind it.
ExchangeStatus StatusOf(ExchangeStep step, int code, int platformError) {
    // Tested before the step, so a timeout reported by the platform itself counts the same as a
    // limit of ours that ran out. Platform errors arrive negated, hence the minus signs on the
    // constants.
    if (code == CSimSocket::SOCK_TIMEOUT || platformError == -plat::kErrTimedOut) return ExchangeStatus::TimedOut;
    if (code == CSimSocket::SOCK_CANCELLED) return ExchangeStatus::Cancelled;
    if (step == ExchangeStep::Resolve) return ExchangeStatus::Unresolved;
    if (step == ExchangeStep::Connect) {
        if (platformError == -plat::kErrConnRefused) return ExchangeStatus::Refused;
        if (plat::IsUnreachable(platformError)) return ExchangeStatus::Unreachable;
    }
    // A vanished peer counts as Closed only once a connection exists; the same error while
    // connecting ends as System.
    if (step == ExchangeStep::Send || step == ExchangeStep::Receive) {
        if (code == CSimSocket::SOCK_CLOSED || plat::IsPeerGone(platformError)) return ExchangeStatus::Closed;
    }
    return ExchangeStatus::System;
}

bool Expired(const ExchangeSettings& settings) { return plat::Clock::now() >= settings.deadline; }

}  // namespace

int CSimMessage::Exchange(const ExchangeSettings& settings) {
    // Starts from an empty record, so no address, error or received bytes of an earlier exchange
    // show up in this one.
    m_record = ExchangeRecord{};
    SocketPolicy policy;
    policy.closePauseMs = settings.closePauseMs;
    // Outside the classic mode the socket must not pause by itself, or each failed address would
    // add its own wait to the one below.
    policy.pauseOnClose = settings.classic;
    policy.deadline = settings.deadline;
    policy.cancel = settings.cancel;
    policy.classicConnect = settings.classic;
    CSimSocket socket(policy);
    const int result = ExchangeOn(socket, settings);
    // With no address tried there was no connection to wind down, so a failed look-up or
    // resolution returns without the pause.
    if (!settings.classic && m_record.tried) {
        // The one close, then the one pause, shortened to the call's limit
        // and ended by a cancel (the outcome is known by then).
        socket.Close();
        // With a pause of 100 ms and 30 ms left before the deadline, the wait is 30 ms.
        plat::PauseUntil(plat::Earlier(settings.deadline, plat::DeadlineAfterMs(settings.closePauseMs, plat::Clock::now())),
                         settings.cancel);
    }
    return result;
}

int CSimMessage::ExchangeOn(CSimSocket& socket, const ExchangeSettings& settings) {
    // Checked before any work, so a signal raised ahead of the call ends it without a look-up or a
    // socket.
    if (settings.cancel != nullptr && settings.cancel->Triggered()) {
        return Finish(ExchangeStep::Lookup, ExchangeStatus::Cancelled, SIM_FAILED);
    }
    // Opening first decides which failure is reported: if both the socket and the services entry
    // are unavailable, the classic mode names the socket.
    if (settings.classic) {
        const int rc = socket.Open();
        if (rc != 0) return Failed(ExchangeStep::Open, rc, socket);
    }
    std::uint16_t port = settings.port;
    if (port == 0) {
        const plat::LookupResult lookup = plat::LookupServicePort(SIM_SERVICE_NAME, SIM_SERVICE_PROTOCOL, &port);
        if (lookup == plat::LookupResult::NoEntry) return Finish(ExchangeStep::Lookup, ExchangeStatus::NoService, SIM_NO_SERVICE);
        // A look-up that could not be made says nothing about the entry.
        if (lookup != plat::LookupResult::Found) return Finish(ExchangeStep::Lookup, ExchangeStatus::System, SIM_FAILED);
    }
    m_record.port = port;
    const int connected = Connect(socket, settings, port);
    if (connected != SIM_OK) return connected;
    const std::chrono::milliseconds wait = settings.waitLimit;
    int rc = socket.SendFrame(*this, wait);
    // Success means the whole frame was sent. A smaller count that is not negative also fails, and
    // Failed then records it without a platform error.
    if (rc != static_cast<int>(m_frame.size())) return Failed(ExchangeStep::Send, rc, socket);
    const int received = socket.ReceiveFrame(*this, wait);
    if (settings.classic) socket.Close();
    // Copied out now because the socket ends with Exchange. A good reply skips the copy, as its
    // bytes are already in the frame.
    if (received != SIM_REPLY_SIZE) m_record.received = socket.ReceiveBuffer();
    if (received < 0) return Failed(ExchangeStep::Receive, received, socket);
    m_record.replySize = received;
    // A complete frame of another size is a fault of the reply, not of the connection, so it gets
    // a step of its own and its size is kept in replySize.
    if (received != SIM_REPLY_SIZE) return Finish(ExchangeStep::Reply, ExchangeStatus::BadReply, SIM_FAILED);
    return Finish(ExchangeStep::Done, ExchangeStatus::Answered, SIM_OK);
}

int CSimMessage::Connect(CSimSocket& socket, const ExchangeSettings& settings, std::uint16_t port) {
    // The classic's one address needs no vector (no allocation a request).
    plat::Endpoint single;
    std::vector<plat::Endpoint> resolved;
    // Views either the single address or the resolved list; both are declared outside the branches
    // so that they outlive the loop below.
    std::span<const plat::Endpoint> endpoints;
    if (settings.classic) {
        plat::Ipv4Address address;
        const int rc = plat::ResolveIPv4(m_host, &address);
        if (rc != 0) {
            socket.Close();  // a failed connect closes its socket, with the pause
            m_record.platformError = rc;
            return Finish(ExchangeStep::Resolve, ExchangeStatus::Unresolved, SIM_FAILED, CSimSocket::MapError(rc));
        }
        single = plat::Endpoint::FromIpv4(address, port);
        endpoints = std::span<const plat::Endpoint>(&single, 1);
    } else {
        BoundedResolution resolution = ResolveBounded(m_host, settings.family, port, settings.deadline, settings.cancel);
        switch (resolution.end) {
            case ResolveEnd::Resolved:
                resolved = std::move(resolution.endpoints);
                endpoints = resolved;
                break;
            case ResolveEnd::NotFound:
                m_record.platformError = -plat::kErrInvalid;
                return Finish(ExchangeStep::Resolve, ExchangeStatus::Unresolved, SIM_FAILED, CSimSocket::SOCK_ERROR);
            case ResolveEnd::TimedOut:
                return Finish(ExchangeStep::Resolve, ExchangeStatus::TimedOut, SIM_FAILED, CSimSocket::SOCK_TIMEOUT);
            case ResolveEnd::Cancelled:
                return Finish(ExchangeStep::Resolve, ExchangeStatus::Cancelled, SIM_FAILED, CSimSocket::SOCK_CANCELLED);
            case ResolveEnd::NoThread:
                m_record.platformError = resolution.platformError;
                return Finish(ExchangeStep::Resolve, ExchangeStatus::System, SIM_FAILED, CSimSocket::SOCK_ERROR);
        }
    }
    // Stays the result if the list of addresses is empty.
    int result = SIM_FAILED;
    for (const plat::Endpoint& endpoint : endpoints) {
        m_record.tried = true;
        m_record.endpoint = endpoint;
        // Clears the error of the address tried before; otherwise a success on the second address
        // would still carry the first one's failure.
        m_record.platformError = 0;
        if (!settings.classic) {
            const int rc = socket.Open(endpoint.family, false);
            if (rc != 0) {
                result = Failed(ExchangeStep::Open, rc, socket);
                continue;  // e.g. a system without IPv6: the next address may serve
            }
        }
        // The connect limit starts afresh for each address but cannot pass the deadline: with a
        // limit of 2000 ms and 3000 ms left, the first address may take 2000 and the second 1000.
        const plat::Clock::time_point connectBy =
            settings.connectLimit.count() < 0
                ? settings.deadline
                : plat::Earlier(settings.deadline, plat::DeadlineAfterMs(settings.connectLimit.count(), plat::Clock::now()));
        const int rc = socket.Connect(endpoint, connectBy);
        if (rc == 0) return SIM_OK;
        result = Failed(ExchangeStep::Connect, rc, socket);
        // A cancel or a spent deadline ends the search, while a connect limit that ran out moves
        // on to the next address. After a full round the record describes the last one tried.
        if (m_record.status == ExchangeStatus::Cancelled || Expired(settings)) break;
    }
    return result;
}

// Leaves platformError alone, so a caller that has one sets it in the record itself.
int CSimMessage::Finish(ExchangeStep step, ExchangeStatus status, int result, int socketResult) {
    m_record.step = step;
    m_record.status = status;
    m_record.socketResult = socketResult;
    return result;
}

int CSimMessage::Failed(ExchangeStep step, int code, const CSimSocket& socket) {
    // Only a step that met a platform error has one of its own.
    int platformError = 0;
    // The excluded codes and counts of 0 or more leave the error at 0, so an unrelated error held
    // by the socket is not reported as the cause.
    if (code < 0 && code != CSimSocket::SOCK_CLOSED && code != CSimSocket::SOCK_TIMEOUT &&
        code != CSimSocket::SOCK_CANCELLED) {
        platformError = socket.LastPlatformError();
    }
    m_record.platformError = platformError;
    return Finish(step, StatusOf(step, code, platformError), SIM_FAILED, code);
}

// Tests the length alone, and requests are longer than 10 bytes, so before a successful exchange
// it would return the request's own fields.
void CSimMessage::GetReply(int& type, int& value) const {
    if (m_frame.size() < static_cast<std::size_t>(SIM_REPLY_SIZE)) {
        type = 0;  // no reply: a type no request has
        value = 0;
        return;
    }
    type = static_cast<int>(Get32(m_frame, SIM_TYPE_AT));
    // The 32 bits are reinterpreted as signed: FF FF FF FE reads as -2.
    value = static_cast<int>(Get32(m_frame, SIM_HEADER_SIZE));
}
