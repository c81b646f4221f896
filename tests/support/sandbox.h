/* SPDX-License-Identifier: MIT */
// What the test sandbox (scripts/in-sandbox) provides to tests: the port of
// its services entry, a private /etc/services that tests may replace, and
// a descriptor count for leak checks.
#pragma once

#include <cstdint>
#include <string>

namespace testing_support {

// The port of the sandbox's "KAVONDREX" entry. Fails the running test
// (fatally, via an exception) when not inside the sandbox.
std::uint16_t ServicePort();

// Replaces the contents of the sandbox's private /etc/services for its
// lifetime.
class ScopedServices {
public:
    explicit ScopedServices(const std::string& content);
    ~ScopedServices();
    ScopedServices(const ScopedServices&) = delete;
    ScopedServices& operator=(const ScopedServices&) = delete;

private:
    std::string m_saved;
};

// Services-file contents: a few ordinary lines plus `extra`.
std::string ServicesText(const std::string& extra);

// Caps the send buffer of TCP sockets created from now on in the sandbox's
// private network (its net.ipv4.tcp_wmem), so that a large request cannot
// vanish into the kernel in one call and the sender has to wait for the
// peer. Fails the running test (via an exception) outside the sandbox.
void LimitSendBuffers(int bytes);

// Restricts the ephemeral ports of the sandbox's private network (its
// net.ipv4.ip_local_port_range) to first..last. Fails the running test (via
// an exception) outside the sandbox.
void NarrowLocalPorts(int first, int last);

// Number of descriptors open in this process.
int OpenDescriptors();

}  // namespace testing_support
