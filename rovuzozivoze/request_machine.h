/* SPDX-License-Identifier: MIT */
// One request, of the classic functions or of the second interface (as its
// settings' profile says), as a state machine that never blocks: services
// look-up, resolve, socket, connect, send, receive, close, pause, each step
// advanced by the readiness of the one handle it waits for or by its timer.
// The blocking calls drive one to its end (Drive); the event-loop handle
// holds many. Knows frames and the platform layer, nothing of the
// interface that drives it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rovuzozivoze/message.h"
#include "rovuzozivoze/platform.h"
#include "rovuzozivoze/resolve_bounded.h"

class RequestMachine {
public:
    // What the exchange waits for: `handle` ready for writing (`forWrite`)
    // or reading, the cancel token, or the time `until`, whichever first.
    struct Wait {
        plat::SocketHandle handle = plat::kInvalidSocket;
        bool forWrite = false;
        plat::Clock::time_point until = plat::Clock::time_point::max();
        // The classic's connect: its waiter dispatches the thread's paint
        // messages between rounds (Windows).
        bool classicConnect = false;
    };

    // `frame` is the request; `host` as the caller gave it ("" for the
    // default); `pooled`: names always go to the resolver pool (a caller
    // that must never block), else only when a limit or a token needs it.
    // The settings' deadline is the call's, computed once by the caller.
    RequestMachine(std::vector<std::uint8_t> frame, const std::string& host, const ExchangeSettings& settings, bool pooled);
    RequestMachine(const RequestMachine&) = delete;
    RequestMachine& operator=(const RequestMachine&) = delete;

    // Advances as far as it can without blocking. `ready`: the handle of the
    // last Waiting() was seen ready (false: a timer, a token or a start);
    // `maybeFailed`: the watcher saw, or cannot tell, an error pending on it
    // (false lets a connect that became writable count as made without
    // asking the socket).
    void Advance(bool ready, bool maybeFailed = true);
    bool Done() const { return m_state == State::Done; }
    // What it waits for now (meaningless once Done).
    Wait Waiting() const { return m_wait; }
    // Whether Waiting()'s handle is the request's socket (else: the
    // resolver's answer, or none). A watcher forgets a socket's handle by
    // its close, and any other handle itself.
    bool WaitsOnSocket() const {
        return m_state == State::Connecting || m_state == State::Sending || m_state == State::Receiving;
    }
    // Counts the sockets made, so that a watcher tells a new socket that
    // reuses a closed one's number from the old one.
    unsigned SocketSerial() const { return m_socketSerial; }
    // Ends it at once with `error` at the step it is in (a watcher that
    // could not watch it); it still pauses after a close.
    void Fail(const plat::Error& error);
    // Cancels it as its token would: ended at its step, its pause cut short.
    void Cancel();

    const ExchangeRecord& Record() const { return m_record; }
    // The 10-byte reply once answered (the request before).
    const std::vector<std::uint8_t>& Frame() const { return m_frame; }
    const std::string& Host() const { return m_host; }
    const ExchangeSettings& Settings() const { return m_settings; }

private:
    enum class State { Start, Resolving, Connecting, Sending, Receiving, Pausing, Done };

    void Begin(plat::Clock::time_point now);
    // The classic's socket, opened and bound before the look-up; false when
    // that ended the exchange.
    bool OpenFirst(plat::Clock::time_point now);
    void Resolved(BoundedResolution& resolution, plat::Clock::time_point now);
    // Tries addresses from m_next on until one is connecting or connected.
    void TryNextAddress(plat::Clock::time_point now);
    // Notes how the address being tried failed (closing its socket after a
    // connect) and keeps it if it is the most telling failure so far.
    void RecordFailure(ExchangeStep step, const plat::Error& error);
    void Connected(plat::Clock::time_point now);
    void AfterConnectFailure(plat::Clock::time_point now);
    void SendSome(plat::Clock::time_point now);
    void ReceiveSome(plat::Clock::time_point now);
    // Records the end of the step and goes on to the close and the pause.
    void Finish(ExchangeStep step, ExchangeStatus status, const plat::Error& error, plat::Clock::time_point now);
    void Fail(ExchangeStep step, const plat::Error& error, plat::Clock::time_point now);
    // Closes the socket (if any) and pauses, unless cancelled; then Done.
    void CloseAndPause(plat::Clock::time_point now);
    void WaitFor(plat::SocketHandle handle, bool forWrite, plat::Clock::time_point until);
    void WaitForConnect();
    // The end of a wait for the socket that starts at `now`.
    plat::Clock::time_point IoDeadline(plat::Clock::time_point now) const;
    ExchangeStep StepOfState() const;
    bool Cancelled() const;

    std::vector<std::uint8_t> m_frame;
    std::string m_host;
    ExchangeSettings m_settings;
    bool m_pooled;
    bool m_cancelled = false;  // by Cancel(), without a token
    State m_state = State::Start;
    ExchangeRecord m_record;
    Wait m_wait;

    PendingResolution m_resolution;
    std::vector<plat::Endpoint> m_endpoints;
    std::size_t m_next = 0;  // the next address to try
    ExchangeRecord m_reported;  // the most telling failure so far
    plat::CStreamSocket m_socket;
    unsigned m_socketSerial = 0;
    plat::Clock::time_point m_connectBy;
    plat::Clock::time_point m_ioBy;  // the running wait's end
    plat::Clock::time_point m_pauseUntil;
    // The classic's pauses still to come: one for each close it makes and
    // one as its socket goes.
    int m_pausesLeft = 0;
    bool m_closedOnce = false;
    std::size_t m_sent = 0;
    std::vector<std::uint8_t> m_received;
};

// Drives `machine` to its end on the calling thread, waiting on its one
// handle and its cancel token.
void Drive(RequestMachine& machine);
