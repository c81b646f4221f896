/* SPDX-License-Identifier: MIT */
// CSimSocket: the client end of one TCP connection to the simulation service,
// used for exactly one request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rovuzozivoze/platform.h"

class CSimMessage;

class CSimSocket {
public:
    // Result codes besides byte counts, frame sizes and the four negated
    // platform errors that MapError keeps.
    enum {
        SOCK_CLOSED = -1,   // peer closed before the expected bytes arrived, or nothing was sent
        SOCK_TIMEOUT = -2,  // a wait ran out before the socket became ready
        SOCK_ERROR = -3,    // any socket failure without a code of its own
    };
    // The pause that follows every close, in milliseconds.
    static constexpr int SIM_CLOSE_PAUSE_MS = 100;

    CSimSocket() = default;
    // Closes (with the pause of Close) whether or not Close ran before.
    ~CSimSocket();
    CSimSocket(const CSimSocket&) = delete;
    CSimSocket& operator=(const CSimSocket&) = delete;

    // Creates an IPv4 stream socket bound to any local address and an
    // ephemeral port. 0 or a MapError code; a failed bind closes the socket.
    int Open();
    // Takes over an already connected socket in place of Open and ConnectTo.
    // 0 or a MapError code; the handle is owned either way.
    int Attach(plat::SocketHandle handle);
    // Resolves `host` (dotted IPv4 or name) and connects without a limit of
    // its own. 0, or a MapError code after closing the socket.
    int ConnectTo(const std::string& host, std::uint16_t port);
    // Sends the message's whole frame; every wait for writability is allowed
    // `limit` seconds (negative: none). Bytes sent, SOCK_CLOSED when nothing
    // was sent, SOCK_TIMEOUT, or a MapError code.
    int SendFrame(const CSimMessage& message, int limit);
    // Receives exactly one frame (header, then the announced body, not a byte
    // more) into the message. The frame's size, or a negative code.
    int ReceiveFrame(CSimMessage& message, int limit);
    // Appends exactly `count` bytes to the receive buffer at `offset`; every
    // wait is allowed the full limit. The buffer's size, or a negative code.
    int ReceiveExact(int count, int offset, int limit);
    // Closes the connection if open, then always pauses 100 ms.
    void Close();
    // Keeps SOCK_CLOSED, SOCK_TIMEOUT and the four negated errors callers may
    // act on (address in use, timed out, refused, host unreachable); anything
    // else becomes SOCK_ERROR.
    static int MapError(int code);

    const std::vector<std::uint8_t>& ReceiveBuffer() const { return m_receiveBuffer; }
    // The negated platform error behind the last failure that had one (0:
    // none yet), before MapError folded it; for diagnosis.
    int LastPlatformError() const { return m_platformError; }
    // Whether ConnectTo got an address for its host, and that address.
    bool Resolved() const { return m_resolved; }
    const plat::Ipv4Address& Address() const { return m_address; }

private:
    // Notes `code` (a negated platform error) and returns MapError of it.
    int PlatformFailure(int code);

    plat::CStreamSocket m_socket;
    std::vector<std::uint8_t> m_receiveBuffer;
    int m_platformError = 0;
    bool m_resolved = false;
    plat::Ipv4Address m_address;
};
