// SPDX-License-Identifier: MIT
#include "rovuzozivoze/request_machine.h"

#include <chrono>
#include <utility>

#include "rovuzozivoze/protocol.h"
#include "rovuzozivoze/socket.h"

using plat::Clock;
using plat::Error;
using plat::ErrorKind;

namespace {

// Where a wait would hold past a token that has no handle to wake it
// (Windows), the waiter looks at the token this often.
constexpr auto kTokenRound = std::chrono::milliseconds(10);

// How much a failed address says of the host, when every address failed: a
// socket that could not be made (a family the system lacks) least, then a
// refusal, then any other failed connect, so that the outcome is "refused"
// only when every address tried refused.
int Weight(const ExchangeRecord& failure) {
    if (failure.step == ExchangeStep::Open) return 0;
    return failure.status == ExchangeStatus::Refused ? 1 : 2;
}

}  // namespace

RequestMachine::RequestMachine(std::vector<std::uint8_t> frame, const std::string& host,
                               const ExchangeSettings& settings, bool pooled)
    : m_frame(std::move(frame)),
      m_host(host.empty() ? std::string(g_strDefaultHost) : host),
      m_settings(settings),
      m_pooled(pooled) {}

void RequestMachine::Advance(bool ready, bool maybeFailed) {
    const Clock::time_point now = Clock::now();
    switch (m_state) {
        case State::Start: Begin(now); return;
        case State::Pausing:
            if (Cancelled()) {
                m_state = State::Done;
            } else if (now < m_pauseUntil) {
                WaitFor(plat::kInvalidSocket, false, m_pauseUntil);
            } else if (--m_pausesLeft > 0) {
                // The classic's next pause, as long as the first.
                m_pauseUntil = plat::DeadlineAfterMs(m_settings.closePauseMs, now);
                WaitFor(plat::kInvalidSocket, false, m_pauseUntil);
            } else {
                m_state = State::Done;
            }
            return;
        case State::Done: return;
        default: break;
    }
    // The call's own ends, looked at before any readiness.
    if (Cancelled()) return Fail(StepOfState(), Error::Of(ErrorKind::Cancelled), now);
    if (now >= m_settings.deadline) return Fail(StepOfState(), Error::Of(ErrorKind::TimedOut), now);
    switch (m_state) {
        case State::Resolving: {
            if (!m_resolution.Answer().Triggered()) {
                return WaitFor(m_resolution.Answer().WakeHandle(), false, m_settings.deadline);
            }
            BoundedResolution resolution;
            m_resolution.Take(&resolution);
            return Resolved(resolution, now);
        }
        case State::Connecting:
            if (ready && !maybeFailed) return Connected(now);
            if (ready) {
                const Error error = m_socket.ConnectOutcome();
                if (!error.Failed()) return Connected(now);
                RecordFailure(ExchangeStep::Connect, error);
                return AfterConnectFailure(now);
            }
            if (now >= m_connectBy) {
                RecordFailure(ExchangeStep::Connect, Error::Of(ErrorKind::TimedOut));
                return AfterConnectFailure(now);
            }
            return WaitForConnect();
        case State::Sending:
            if (ready) return SendSome(now);
            if (now >= m_ioBy) return Fail(ExchangeStep::Send, Error::Of(ErrorKind::TimedOut), now);
            return WaitFor(m_socket.Handle(), true, m_ioBy);
        case State::Receiving:
            if (ready) return ReceiveSome(now);
            if (now >= m_ioBy) return Fail(ExchangeStep::Receive, Error::Of(ErrorKind::TimedOut), now);
            return WaitFor(m_socket.Handle(), false, m_ioBy);
        default: return;
    }
}

bool RequestMachine::OpenFirst(Clock::time_point now) {
    Error error = m_socket.Create(plat::Family::IPv4, true);
    m_record.opened = true;  // the classic pauses as its socket goes, made or not
    if (error.Failed()) {
        Finish(ExchangeStep::Open, StatusOf(ExchangeStep::Open, error), error, now);
        return false;
    }
    ++m_socketSerial;
    error = m_socket.BindAny();
    if (error.Failed()) {
        m_closedOnce = true;  // a failed bind closes the socket, with its pause
        Finish(ExchangeStep::Open, StatusOf(ExchangeStep::Open, error), error, now);
        return false;
    }
    return true;
}

void RequestMachine::Begin(Clock::time_point now) {
    const plat::CancelSignal* cancel = m_settings.cancel;
    if (Cancelled()) {
        return Finish(ExchangeStep::Start, ExchangeStatus::Cancelled, Error::Of(ErrorKind::Cancelled), now);
    }
    const ExchangeProfile& profile = m_settings.profile;
    if (profile.openBeforeLookup && !OpenFirst(now)) return;
    std::uint16_t port = m_settings.port;
    if (port == 0) {
        Error why;
        const plat::LookupResult lookup =
            plat::LookupServicePort(sim::SIM_SERVICE_NAME, sim::SIM_SERVICE_PROTOCOL, &port, &why);
        if (lookup == plat::LookupResult::NoEntry) return Finish(ExchangeStep::Lookup, ExchangeStatus::NoService, {}, now);
        // A look-up that could not be made says nothing about the entry.
        if (lookup != plat::LookupResult::Found) return Finish(ExchangeStep::Lookup, ExchangeStatus::System, why, now);
    }
    m_record.port = port;
    if (profile.firstIpv4Only) {
        plat::Ipv4Address address;
        const Error unresolved = plat::ResolveIPv4(m_host, &address);
        if (unresolved.Failed()) {
            m_closedOnce = true;  // a connect that fails closes its socket, with its pause
            return Fail(ExchangeStep::Resolve, unresolved, now);
        }
        m_endpoints.assign(1, plat::Endpoint::FromIpv4(address, port));
        m_next = 0;
        return TryNextAddress(now);
    }
    const bool bounded = m_settings.deadline != Clock::time_point::max() || cancel != nullptr;
    if ((!m_pooled && !bounded) || plat::IsAddressLiteral(m_host)) {
        BoundedResolution resolution;
        resolution.error = plat::ResolveAll(m_host, m_settings.family, port, &resolution.endpoints);
        return Resolved(resolution, now);
    }
    const Error started = m_resolution.Start(m_host, m_settings.family, port);
    if (started.Failed()) return Fail(ExchangeStep::Resolve, started, now);
    m_state = State::Resolving;
    WaitFor(m_resolution.Answer().WakeHandle(), false, m_settings.deadline);
}

void RequestMachine::Resolved(BoundedResolution& resolution, Clock::time_point now) {
    if (resolution.error.Failed()) return Fail(ExchangeStep::Resolve, resolution.error, now);
    m_endpoints = std::move(resolution.endpoints);
    m_next = 0;
    TryNextAddress(now);
}

void RequestMachine::RecordFailure(ExchangeStep step, const Error& error) {
    if (step == ExchangeStep::Connect) {
        m_socket.Close();
        m_closedOnce = true;
    }
    m_record.step = step;
    m_record.status = StatusOf(step, error);
    m_record.error = error;
    m_record.socketResult = CSimSocket::MapError(error);
    if (m_record.attempts == 1 || Weight(m_record) > Weight(m_reported)) m_reported = m_record;
}

void RequestMachine::TryNextAddress(Clock::time_point now) {
    while (m_next < m_endpoints.size()) {
        const plat::Endpoint& endpoint = m_endpoints[m_next++];
        ++m_record.attempts;
        m_record.tried = true;
        m_record.endpoint = endpoint;
        m_record.error = {};
        if (!m_socket.IsOpen()) {
            const Error created = m_socket.Create(endpoint.family, true);
            if (created.Failed()) {
                RecordFailure(ExchangeStep::Open, created);
                continue;  // e.g. a system without IPv6: the next address may serve
            }
            ++m_socketSerial;
            m_record.opened = true;
        }
        m_connectBy = m_settings.connectLimit.count() < 0
                          ? m_settings.deadline
                          : plat::Earlier(m_settings.deadline, plat::DeadlineAfterMs(m_settings.connectLimit.count(), now));
        const Error started = m_socket.StartConnect(endpoint);
        if (!started.Failed()) return Connected(now);
        if (started.Is(ErrorKind::WouldBlock)) {
            m_state = State::Connecting;
            return WaitForConnect();
        }
        RecordFailure(ExchangeStep::Connect, started);
    }
    if (m_record.attempts > 1) {
        // Every address failed: the most telling failure (the first of its
        // weight), and how the last address ended.
        const ExchangeRecord::Attempt last{m_record.step, m_record.status, m_record.error, m_record.endpoint};
        const bool opened = m_record.opened;
        const int attempts = m_record.attempts;
        m_record = m_reported;
        m_record.opened = opened;
        m_record.attempts = attempts;
        m_record.last = last;
    }
    CloseAndPause(now);
}

void RequestMachine::AfterConnectFailure(Clock::time_point now) {
    // The call's own end stops the trying: that is what it reports.
    if (Cancelled() || now >= m_settings.deadline || m_record.status == ExchangeStatus::Cancelled) {
        return CloseAndPause(now);
    }
    TryNextAddress(now);
}

void RequestMachine::Connected(Clock::time_point now) {
    m_state = State::Sending;
    m_sent = 0;
    m_ioBy = IoDeadline(now);
    SendSome(now);
}

Clock::time_point RequestMachine::IoDeadline(Clock::time_point now) const {
    if (m_settings.waitLimit.count() < 0) return m_settings.deadline;
    return plat::Earlier(m_settings.deadline, plat::DeadlineAfterMs(m_settings.waitLimit.count(), now));
}

void RequestMachine::SendSome(Clock::time_point now) {
    bool progressed = false;
    while (m_sent < m_frame.size()) {
        const plat::IoResult io = m_socket.Send(m_frame.data() + m_sent, m_frame.size() - m_sent);
        if (io.error.Is(ErrorKind::WouldBlock)) {
            // Each wait for room is allowed the full limit.
            if (progressed) m_ioBy = IoDeadline(now);
            return WaitFor(m_socket.Handle(), true, m_ioBy);
        }
        if (io.error.Failed()) return Fail(ExchangeStep::Send, io.error, now);
        // A send that passes nothing would be writable again at once and
        // never end: the connection takes no more.
        if (io.bytes == 0) return Fail(ExchangeStep::Send, Error::Of(ErrorKind::Closed), now);
        m_sent += io.bytes;
        progressed = true;
    }
    if (m_frame.empty()) return Fail(ExchangeStep::Send, Error::Of(ErrorKind::Closed), now);
    // The reply is a round trip away: wait for it before the first receive.
    m_state = State::Receiving;
    m_closedOnce = true;  // the classic closes after its receive, however it ends
    m_received.clear();
    m_received.reserve(sim::SIM_REPLY_SIZE);
    m_ioBy = IoDeadline(now);
    WaitFor(m_socket.Handle(), false, m_ioBy);
}

void RequestMachine::ReceiveSome(Clock::time_point now) {
    bool progressed = false;
    for (;;) {
        const std::size_t have = m_received.size();
        // Before the header, the whole expected reply in one read; after it,
        // what the header announces is still missing. A read past a shorter
        // frame ends the exchange anyway (a reply of the wrong size), and the
        // frame is cut to its announced size.
        const std::size_t whole = have < sim::SIM_HEADER_SIZE ? static_cast<std::size_t>(sim::SIM_REPLY_SIZE)
                                                              : sim::SIM_HEADER_SIZE + sim::BodyLength(m_received);
        if (have >= sim::SIM_HEADER_SIZE && have >= whole) {
            m_received.resize(whole);
            break;
        }
        m_received.resize(whole);
        const plat::IoResult io = m_socket.Receive(m_received.data() + have, whole - have);
        m_received.resize(have + io.bytes);
        if (io.error.Is(ErrorKind::WouldBlock)) {
            if (progressed) m_ioBy = IoDeadline(now);
            return WaitFor(m_socket.Handle(), false, m_ioBy);
        }
        if (io.error.Failed()) return Fail(ExchangeStep::Receive, io.error, now);
        if (io.bytes == 0) return Fail(ExchangeStep::Receive, Error::Of(ErrorKind::Closed), now);
        progressed = true;
    }
    m_record.replySize = static_cast<int>(m_received.size());
    if (m_received.size() != static_cast<std::size_t>(sim::SIM_REPLY_SIZE)) {
        m_record.received = m_received;
        return Finish(ExchangeStep::Reply, ExchangeStatus::BadReply, {}, now);
    }
    m_frame.swap(m_received);
    Finish(ExchangeStep::Done, ExchangeStatus::Answered, {}, now);
}

void RequestMachine::Finish(ExchangeStep step, ExchangeStatus status, const Error& error, Clock::time_point now) {
    m_record.step = step;
    m_record.status = status;
    m_record.error = error;
    m_record.socketResult = error.Failed() ? CSimSocket::MapError(error) : 0;
    CloseAndPause(now);
}

void RequestMachine::Fail(ExchangeStep step, const Error& error, Clock::time_point now) {
    if (step == ExchangeStep::Receive) m_record.received = m_received;
    Finish(step, StatusOf(step, error), error, now);
}

bool RequestMachine::Cancelled() const {
    return m_cancelled || (m_settings.cancel != nullptr && m_settings.cancel->Triggered());
}

void RequestMachine::Cancel() {
    m_cancelled = true;
    Advance(false);
}

void RequestMachine::Fail(const Error& error) {
    switch (m_state) {
        case State::Done: return;
        case State::Pausing: m_state = State::Done; return;  // the outcome is known already
        default: Fail(StepOfState(), error, Clock::now());
    }
}

void RequestMachine::CloseAndPause(Clock::time_point now) {
    m_resolution.Withdraw();
    m_socket.Close();
    // One pause after the one close, shortened to the call's limit and ended
    // by a cancel (the outcome is known by then); none without a socket. The
    // classic pauses after each close it made and as its socket goes.
    if (!m_record.opened || Cancelled()) {
        m_state = State::Done;
        return;
    }
    m_pausesLeft = m_settings.profile.pauseEveryClose && m_closedOnce ? 2 : 1;
    const Clock::time_point until =
        plat::Earlier(m_settings.deadline, plat::DeadlineAfterMs(m_settings.closePauseMs, now));
    if (until <= now) {
        m_state = State::Done;
        return;
    }
    m_state = State::Pausing;
    m_pauseUntil = until;
    WaitFor(plat::kInvalidSocket, false, until);
}

void RequestMachine::WaitForConnect() {
    WaitFor(m_socket.Handle(), true, m_connectBy);
    m_wait.classicConnect = m_settings.profile.firstIpv4Only;
}

void RequestMachine::WaitFor(plat::SocketHandle handle, bool forWrite, Clock::time_point until) {
    m_wait = Wait{handle, forWrite, until};
    const plat::CancelSignal* cancel = m_settings.cancel;
    // Where neither the token nor the awaited answer has a handle (Windows),
    // the waiter looks at them in rounds.
    const bool tokenUnwatched = cancel != nullptr && cancel->WakeHandle() == plat::kInvalidSocket;
    if (tokenUnwatched || (m_state == State::Resolving && handle == plat::kInvalidSocket)) {
        m_wait.until = plat::Earlier(until, Clock::now() + kTokenRound);
    }
}

ExchangeStep RequestMachine::StepOfState() const {
    switch (m_state) {
        case State::Resolving: return ExchangeStep::Resolve;
        case State::Connecting: return ExchangeStep::Connect;
        case State::Sending: return ExchangeStep::Send;
        case State::Receiving: return ExchangeStep::Receive;
        case State::Start: return ExchangeStep::Start;
        default: return m_record.step;
    }
}

void Drive(RequestMachine& machine) {
    machine.Advance(false);
    while (!machine.Done()) {
        const RequestMachine::Wait wait = machine.Waiting();
        const plat::WaitResult result =
            wait.classicConnect ? plat::WaitConnectDispatchingPaint(wait.handle, wait.until)
                                : plat::WaitHandle(wait.handle, wait.forWrite, wait.until, machine.Settings().cancel);
        if (result.status == plat::WaitStatus::Failed) {
            machine.Fail(result.error);
            continue;
        }
        machine.Advance(result.status == plat::WaitStatus::Ready);
    }
}
