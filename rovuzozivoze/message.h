/* SPDX-License-Identifier: MIT */
// CSimMessage: one request frame (later its reply) and the host it goes to.
// Frame building and reading know bytes only (rovuzozivoze/protocol.h);
// Exchange hands the frame to CSimSocket for the round trip.
#pragma once

#include <cstddef>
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

// The steps of one exchange, in the order it takes them.
enum class ExchangeStep { Open, Lookup, Resolve, Connect, Send, Receive, Reply, Done };

// How the last exchange went, kept for diagnosis only: what the exchange
// returns stays SIM_OK, SIM_FAILED or SIM_NO_SERVICE.
struct ExchangeRecord {
    ExchangeStep step = ExchangeStep::Open;  // the step that failed; Done after a 10-byte reply
    // That step's result: a CSimSocket code (Open to Receive), the exchange
    // result (Lookup: SIM_NO_SERVICE or SIM_FAILED), the frame's size (Reply).
    int code = 0;
    // The negated platform error behind `code`; 0 when there was none (a
    // wait that ran out, a peer that closed, a short reply).
    int platformError = 0;
    std::uint16_t port = 0;      // the services entry's port, once found
    plat::Ipv4Address address;   // the host's address, once resolved
    // The reply bytes that had arrived when Receive or Reply failed.
    std::vector<std::uint8_t> received;
};

class CSimSocket;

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
    // One round trip on a new socket: SIM_OK with the 10-byte reply in place
    // of the request, SIM_NO_SERVICE, or SIM_FAILED. `limit` bounds each wait
    // separately, in seconds.
    int Exchange(int limit);
    // Type from bytes 0..3 and value from bytes 6..9 of a reply frame, both
    // big-endian. Only meaningful after Exchange returned SIM_OK.
    void GetReply(int& type, int& value) const;
    // Where the last Exchange ended, and why.
    const ExchangeRecord& LastExchange() const { return m_record; }

    const std::vector<std::uint8_t>& Frame() const { return m_frame; }
    std::vector<std::uint8_t>& Frame() { return m_frame; }
    const std::string& Host() const { return m_host; }

private:
    void SelectHost(const std::string& host);
    void AppendString(const std::string& text, std::size_t& position);
    int Failed(ExchangeStep step, int code, const CSimSocket& socket);

    std::vector<std::uint8_t> m_frame;
    std::string m_host;
    ExchangeRecord m_record;
};
