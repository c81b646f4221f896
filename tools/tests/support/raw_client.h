/* SPDX-License-Identifier: MIT */
// A client that sends whatever bytes a test likes and records how the
// service answers: the bytes, in how many pieces, and how the connection ended.
#pragma once

#include <cstdint>
#include <string>

#include "support/bytes.h"

namespace tool_testing {

using testing_support::Bytes;

enum class Ending {
    Closed,  // the service closed in order
    Reset,   // the service reset the connection
    Quiet,   // still open, nothing arrived for the quiet time
};

struct Answer {
    Bytes bytes;
    int pieces = 0;  // reads that returned data
    Ending ending = Ending::Quiet;
};

class RawConnection {
public:
    // Connects to `host` (an IPv4 or IPv6 literal):`port`; throws when the
    // connection fails.
    explicit RawConnection(std::uint16_t port, const std::string& host = "127.0.0.1");
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    void Send(const Bytes& bytes);
    // Ends the sending direction; the service sees the end of the stream.
    void ShutdownSend();
    // Reads until the service closes or resets, or sends nothing for `quietMs`.
    Answer Read(int quietMs = 5000);

private:
    int m_fd = -1;
};

// One connection: send `request`, read the answer.
Answer Exchange(std::uint16_t port, const Bytes& request, int quietMs = 5000);

}  // namespace tool_testing
