/* SPDX-License-Identifier: MIT */
// CSimMessage: one request frame (later its reply) and the host it goes to.
// Frame building and reading know bytes only (rovuzozivoze/protocol.h);
// Exchange drives the round trip on the request state machine with the
// classic's profile (rovuzozivoze/request_machine.h).
#pragma once

#include <cstddef>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rovuzozivoze/platform.h"
#include "rovuzozivoze/protocol.h"

// The host used when a caller gives an empty one. A constant with nothing to
// construct or destroy, so a request made while the process exits still
// reads it intact.
inline constexpr std::string_view g_strDefaultHost = "localhost";

// The steps of one exchange, in the order the classic request takes them;
// Start: before any of them (a call cancelled before it began).
enum class ExchangeStep { Start, Open, Lookup, Resolve, Connect, Send, Receive, Reply, Done };

// How an exchange ended, by what a caller may do about it.
enum class ExchangeStatus {
    Answered,     // a 10-byte reply arrived
    NoService,    // no services entry for the service
    Unresolved,   // the host has no address (of the families asked for)
    Refused,      // the connection was refused
    Unreachable,  // no route to the host or its network
    TimedOut,     // a limit ran out
    Cancelled,    // the cancel signal was raised
    Closed,       // the peer closed or reset the connection too early
    BadReply,     // a reply frame of the wrong size
    System,       // any other failure of the platform
};

// The order and the pauses of an exchange. The second interface's: the
// look-up first, every address `family` allows tried in turn on a socket of
// its own, one pause after the one close. The classic functions': an IPv4
// socket opened and bound before the look-up, the host's first IPv4 address
// only, a connect that waits without a limit (on Windows dispatching the
// thread's paint messages), and a pause after every close the classic
// makes and once more as its socket goes.
struct ExchangeProfile {
    bool openBeforeLookup = false;
    bool firstIpv4Only = false;
    bool pauseEveryClose = false;

    static constexpr ExchangeProfile Classic() { return {true, true, true}; }
};

// How one exchange is carried out.
struct ExchangeSettings {
    ExchangeProfile profile;
    std::uint16_t port = 0;  // 0: the services entry's
    plat::FamilyFilter family = plat::FamilyFilter::Any;
    // The whole exchange, pause included (Clock::time_point::max(): none).
    plat::Clock::time_point deadline = plat::Clock::time_point::max();
    std::chrono::milliseconds connectLimit{-1};  // each address tried; negative: the system's
    std::chrono::milliseconds waitLimit{-1};     // each wait to send or receive; negative: none
    int closePauseMs = 100;
    const plat::CancelSignal* cancel = nullptr;  // may be null
};

// How the last exchange went, for diagnosis and for the second interface:
// what the classic exchange returns stays SIM_OK, SIM_FAILED or
// SIM_NO_SERVICE.
struct ExchangeRecord {
    ExchangeStep step = ExchangeStep::Open;  // the step that failed; Done after a 10-byte reply
    ExchangeStatus status = ExchangeStatus::System;
    // The socket result code of the failed step (CSimSocket::MapError of
    // its error; Open to Receive); 0 for a look-up, a wrong-sized reply and
    // Done.
    int socketResult = 0;
    // The size of the reply frame received (Reply, Done); 0 otherwise.
    int replySize = 0;
    // What ended the failed step (None after a reply, right-sized or not).
    plat::Error error;
    std::uint16_t port = 0;  // the port connected to, once known
    // The address connected to, or the one whose failure is reported, when
    // `tried`.
    bool tried = false;
    plat::Endpoint endpoint;
    // A socket was made: the exchange closes it and pauses.
    bool opened = false;
    // The reply bytes that had arrived when Receive or Reply failed.
    std::vector<std::uint8_t> received;
    // Addresses tried; when every one failed, the record reports the first
    // failure and `last` how the last address ended.
    int attempts = 0;
    struct Attempt {
        ExchangeStep step = ExchangeStep::Connect;
        ExchangeStatus status = ExchangeStatus::System;
        plat::Error error;
        plat::Endpoint endpoint;
    } last;
};

// What a failed step means to a caller, from the error that ended it.
ExchangeStatus StatusOf(ExchangeStep step, const plat::Error& error);

// Type from bytes 0..3 and value from bytes 6..9 of a reply frame, both
// big-endian; 0 and 0 for a frame too short to be one.
void ReplyOf(const std::vector<std::uint8_t>& frame, int& type, int& value);
// What the classic function for `requestType` (sim::MSG_REMOTE_REQ or
// sim::MSG_MULTS_TEST) returns after an exchange that ended as `record`
// says, with `frame` holding the reply when it was answered.
int ClassicResultOf(const ExchangeRecord& record, const std::vector<std::uint8_t>& frame, std::uint32_t requestType);

class CSimMessage {
public:
    // Exchange results.
    enum { SIM_OK = 0, SIM_FAILED = 2, SIM_NO_SERVICE = 8 };

    // Writes a type-1 frame: selector, three text fields, the low bytes of
    // byte1 and byte2. Returns false, leaving the frame empty, when the body
    // would not fit the 16-bit length field (12 + L1 + L2 + L3 > 65,535).
    bool BuildRemoteReq(int selector, const std::string& text1, const std::string& host,
                        const std::string& text2, const std::string& text3, int byte1, int byte2);
    // Writes the 22-byte type-2 frame carrying four values.
    void BuildMultsTest(const std::string& host, int value1, int value2, int value3, int value4);
    // One round trip on a new socket, as the classic functions make it:
    // SIM_OK with the 10-byte reply in place of the request, SIM_NO_SERVICE,
    // or SIM_FAILED. `limit` bounds each wait separately, in seconds
    // (negative: none). LastExchange() tells the rest.
    int Exchange(int limit);
    // Type from bytes 0..3 and value from bytes 6..9 of a reply frame, both
    // big-endian. Only meaningful after Exchange returned SIM_OK.
    void GetReply(int& type, int& value) const;
    // What the classic function for `requestType` (sim::MSG_REMOTE_REQ or
    // sim::MSG_MULTS_TEST) returns after this exchange.
    int ClassicResult(std::uint32_t requestType) const;
    // Where the last Exchange ended, and why.
    const ExchangeRecord& LastExchange() const { return m_record; }

    const std::vector<std::uint8_t>& Frame() const { return m_frame; }
    std::vector<std::uint8_t>& Frame() { return m_frame; }
    const std::string& Host() const { return m_host; }

private:
    void SelectHost(const std::string& host);
    void AppendString(const std::string& text, std::size_t& position);

    std::vector<std::uint8_t> m_frame;
    std::string m_host;
    ExchangeRecord m_record;
};
