/* SPDX-License-Identifier: MIT */
// --exec: the command run beside the service, in a private mount namespace
// whose services database names the service's port, so that a host on the
// classic interface reaches the stand-in without root. One file per
// platform: command_child_linux.cpp; command_child_other.cpp refuses it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace server {

// Whether this system can run a command that way (Linux).
bool CommandChildSupported();

// The services file `original` with "KAVONDREX PORT/tcp" as its first line
// (a look-up takes the first match, alias or name) and without its own
// KAVONDREX/tcp lines, in any spelling.
std::string ServicesWithEntry(std::string_view original, std::uint16_t port);

class CommandChild {
public:
    CommandChild() = default;
    CommandChild(const CommandChild&) = delete;
    CommandChild& operator=(const CommandChild&) = delete;

    // Starts `command` (its first word looked up on PATH like a shell does)
    // with stdin, stdout and stderr of its own process and no other
    // descriptor, seeing "KAVONDREX PORT/tcp" in /etc/services. Returns
    // once the command runs: "" then; else the reason, and *failStatus the
    // exit status to end with: 1 (no private namespace, no services copy),
    // 127 (the command cannot be run).
    std::string Start(const std::vector<std::string>& command, std::uint16_t port, int* failStatus);
    // Passes `signal` on to the command while it runs; safe from any thread.
    void Signal(int signal);
    // Waits for the command's end: its exit status, or 128 + the signal
    // that ended it.
    int Wait();

private:
    std::mutex m_mutex;  // no signal once Wait has reaped it (its id may be reused)
    long m_pid = -1;
};

}  // namespace server
