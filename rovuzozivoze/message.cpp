// SPDX-License-Identifier: MIT
#include "rovuzozivoze/message.h"

#include <span>

#include "rovuzozivoze/resolve_bounded.h"
#include "rovuzozivoze/socket.h"

using namespace sim;

void CSimMessage::SelectHost(const std::string& host) { m_host = host.empty() ? std::string(g_strDefaultHost) : host; }

bool CSimMessage::BuildRemoteReq(int selector, const std::string& text1, const std::string& host,
                                 const std::string& text2, const std::string& text3, int byte1, int byte2) {
    SelectHost(host);
    m_frame.clear();
    // Summed one by one so that even absurd lengths cannot wrap around.
    std::size_t body = SIM_REMOTE_REQ_BODY;
    for (const std::string* text : {&text1, &text2, &text3}) {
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
    m_frame[position] = static_cast<std::uint8_t>(byte1);
    m_frame[position + 1] = static_cast<std::uint8_t>(byte2);
    return true;
}

void CSimMessage::BuildMultsTest(const std::string& host, int value1, int value2, int value3, int value4) {
    SelectHost(host);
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
    Put16(m_frame, position, static_cast<std::uint16_t>(text.size()));
    std::copy(text.begin(), text.end(), m_frame.begin() + static_cast<std::ptrdiff_t>(position + 2));
    position += 2 + text.size();
}

ExchangeSettings ExchangeSettings::Classic(int limitSeconds) {
    ExchangeSettings settings;
    settings.waitLimit = std::chrono::milliseconds(limitSeconds < 0 ? -1 : limitSeconds * 1000LL);
    return settings;
}

int CSimMessage::Exchange(int limit) { return Exchange(ExchangeSettings::Classic(limit)); }

namespace {

using plat::Error;
using plat::ErrorKind;

// What a failed step means to a caller, from the error that ended it.
ExchangeStatus StatusOf(ExchangeStep step, const Error& error) {
    if (error.Is(ErrorKind::TimedOut) || error.IsSystem(plat::kErrTimedOut)) return ExchangeStatus::TimedOut;
    if (error.Is(ErrorKind::Cancelled)) return ExchangeStatus::Cancelled;
    if (step == ExchangeStep::Resolve) {
        return error.Is(ErrorKind::Resolver) ? ExchangeStatus::Unresolved : ExchangeStatus::System;
    }
    const bool system = error.Is(ErrorKind::System);
    if (step == ExchangeStep::Connect && system) {
        if (error.code == plat::kErrConnRefused) return ExchangeStatus::Refused;
        if (plat::IsUnreachable(error.code)) return ExchangeStatus::Unreachable;
    }
    if (step == ExchangeStep::Send || step == ExchangeStep::Receive) {
        if (error.Is(ErrorKind::Closed) || (system && plat::IsPeerGone(error.code))) return ExchangeStatus::Closed;
    }
    return ExchangeStatus::System;
}

bool Expired(const ExchangeSettings& settings) { return plat::Clock::now() >= settings.deadline; }

// How much a failed address says of the host, when every address failed: a
// socket that could not be made (a family the system lacks) least, then a
// refusal, then any other failed connect, so that the outcome is "refused"
// only when every address tried refused.
int Weight(const ExchangeRecord& failure) {
    if (failure.step == ExchangeStep::Open) return 0;
    return failure.status == ExchangeStatus::Refused ? 1 : 2;
}

}  // namespace

int CSimMessage::Exchange(const ExchangeSettings& settings) {
    m_record = ExchangeRecord{};
    SocketPolicy policy;
    policy.closePauseMs = settings.closePauseMs;
    policy.pauseOnClose = settings.classic;
    policy.deadline = settings.deadline;
    policy.cancel = settings.cancel;
    policy.classicConnect = settings.classic;
    CSimSocket socket(policy);
    const int result = ExchangeOn(socket, settings);
    if (!settings.classic && m_record.opened) {
        // The one close, then the one pause, shortened to the call's limit
        // and ended by a cancel (the outcome is known by then).
        socket.Close();
        plat::PauseUntil(plat::Earlier(settings.deadline, plat::DeadlineAfterMs(settings.closePauseMs, plat::Clock::now())),
                         settings.cancel);
    }
    return result;
}

int CSimMessage::ExchangeOn(CSimSocket& socket, const ExchangeSettings& settings) {
    if (settings.cancel != nullptr && settings.cancel->Triggered()) {
        return Finish(ExchangeStep::Start, ExchangeStatus::Cancelled, SIM_FAILED, CSimSocket::SOCK_CANCELLED,
                      Error::Of(ErrorKind::Cancelled));
    }
    if (settings.classic) {
        const int rc = socket.Open();
        if (rc != 0) return Failed(ExchangeStep::Open, rc, socket.LastError());
    }
    std::uint16_t port = settings.port;
    if (port == 0) {
        Error why;
        const plat::LookupResult lookup = plat::LookupServicePort(SIM_SERVICE_NAME, SIM_SERVICE_PROTOCOL, &port, &why);
        if (lookup == plat::LookupResult::NoEntry) return Finish(ExchangeStep::Lookup, ExchangeStatus::NoService, SIM_NO_SERVICE);
        // A look-up that could not be made says nothing about the entry.
        if (lookup != plat::LookupResult::Found) {
            return Finish(ExchangeStep::Lookup, ExchangeStatus::System, SIM_FAILED, 0, why);
        }
    }
    m_record.port = port;
    const int connected = Connect(socket, settings, port);
    if (connected != SIM_OK) return connected;
    const std::chrono::milliseconds wait = settings.waitLimit;
    int rc = socket.SendFrame(m_frame, wait);
    if (rc != static_cast<int>(m_frame.size())) return Failed(ExchangeStep::Send, rc, socket.LastError());
    const int received = socket.ReceiveFrame(m_frame, wait);
    if (settings.classic) socket.Close();
    if (received != SIM_REPLY_SIZE) m_record.received = socket.ReceiveBuffer();
    if (received < 0) return Failed(ExchangeStep::Receive, received, socket.LastError());
    m_record.replySize = received;
    if (received != SIM_REPLY_SIZE) return Finish(ExchangeStep::Reply, ExchangeStatus::BadReply, SIM_FAILED);
    return Finish(ExchangeStep::Done, ExchangeStatus::Answered, SIM_OK);
}

int CSimMessage::Connect(CSimSocket& socket, const ExchangeSettings& settings, std::uint16_t port) {
    // The classic's one address needs no vector (no allocation a request).
    plat::Endpoint single;
    std::vector<plat::Endpoint> resolved;
    std::span<const plat::Endpoint> endpoints;
    if (settings.classic) {
        plat::Ipv4Address address;
        const Error error = plat::ResolveIPv4(m_host, &address);
        if (error.Failed()) {
            socket.Close();  // a failed connect closes its socket, with the pause
            return Failed(ExchangeStep::Resolve, CSimSocket::SOCK_ERROR, error);
        }
        single = plat::Endpoint::FromIpv4(address, port);
        endpoints = std::span<const plat::Endpoint>(&single, 1);
    } else {
        BoundedResolution resolution = ResolveBounded(m_host, settings.family, port, settings.deadline, settings.cancel);
        if (resolution.error.Failed()) {
            return Failed(ExchangeStep::Resolve, CSimSocket::MapError(resolution.error), resolution.error);
        }
        resolved = std::move(resolution.endpoints);
        endpoints = resolved;
    }
    ExchangeRecord reported;
    for (const plat::Endpoint& endpoint : endpoints) {
        ++m_record.attempts;
        m_record.tried = true;
        m_record.endpoint = endpoint;
        m_record.error = {};
        if (!settings.classic) {
            const int rc = socket.Open(endpoint.family, false);
            if (rc != 0) {
                Failed(ExchangeStep::Open, rc, socket.LastError());
                if (m_record.attempts == 1 || Weight(m_record) > Weight(reported)) reported = m_record;
                continue;  // e.g. a system without IPv6: the next address may serve
            }
            m_record.opened = true;
        }
        const plat::Clock::time_point connectBy =
            settings.connectLimit.count() < 0
                ? settings.deadline
                : plat::Earlier(settings.deadline, plat::DeadlineAfterMs(settings.connectLimit.count(), plat::Clock::now()));
        const int rc = socket.Connect(endpoint, connectBy);
        if (rc == 0) return SIM_OK;
        Failed(ExchangeStep::Connect, rc, socket.LastError());
        // The call's own end stops the trying: that is what it reports.
        if (m_record.status == ExchangeStatus::Cancelled || Expired(settings)) return SIM_FAILED;
        if (m_record.attempts == 1 || Weight(m_record) > Weight(reported)) reported = m_record;
    }
    if (m_record.attempts > 1) {
        // Every address failed: the most telling failure (the first of its
        // weight), and how the last address ended.
        const ExchangeRecord::Attempt last{m_record.step, m_record.status, m_record.error, m_record.endpoint};
        const bool opened = m_record.opened;
        const int attempts = m_record.attempts;
        m_record = std::move(reported);
        m_record.opened = opened;
        m_record.attempts = attempts;
        m_record.last = last;
    }
    return SIM_FAILED;
}

int CSimMessage::Finish(ExchangeStep step, ExchangeStatus status, int result, int socketResult, const Error& error) {
    m_record.step = step;
    m_record.status = status;
    m_record.socketResult = socketResult;
    m_record.error = error;
    return result;
}

int CSimMessage::Failed(ExchangeStep step, int code, const Error& error) {
    return Finish(step, StatusOf(step, error), SIM_FAILED, code, error);
}

void CSimMessage::GetReply(int& type, int& value) const {
    if (m_frame.size() < static_cast<std::size_t>(SIM_REPLY_SIZE)) {
        type = 0;  // no reply: a type no request has
        value = 0;
        return;
    }
    type = static_cast<int>(Get32(m_frame, SIM_TYPE_AT));
    value = static_cast<int>(Get32(m_frame, SIM_HEADER_SIZE));
}

int CSimMessage::ClassicResult(std::uint32_t requestType) const {
    int type = 0;
    int value = 0;
    const bool answered = m_record.step == ExchangeStep::Done;
    if (answered) GetReply(type, value);
    if (requestType == MSG_MULTS_TEST) return answered && type == MSG_MULTS_TEST && value == 0 ? 0 : -1;
    if (m_record.status == ExchangeStatus::NoService) return SIM_NO_SERVICE;
    return answered && type == MSG_REMOTE_REQ ? value : SIM_FAILED;
}
