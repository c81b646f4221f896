/* SPDX-License-Identifier: MIT */
// The command line of rovuzozivoze-server.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "server/fault_mode.h"

namespace server {

struct ServerConfig {
    std::string listen = "127.0.0.1";  // IPv4 or IPv6 address, or a host name (all its addresses)
    std::optional<int> port;           // none: the services entry's port; 0: any free port
    std::optional<int> value;          // the answer to remote requests; none: the selector
    bool refuse = false;               // answer test-sends with 1 instead of 0
    Fault fault;
    int readLimitMs = 10000;           // time a client has to send its whole request
    bool logFrames = false;            // add the request's bytes to each log line
    std::optional<std::string> journal;   // the journal's file, "-" for stdout; none: no journal
    std::optional<std::string> portFile;  // where to write the port once listening
    std::vector<std::string> command;     // --exec: run beside the service, which ends with it; none: serve alone
};

enum class ServerAction { Run, Help, Version };

struct ConfigResult {
    bool ok = false;
    ServerAction action = ServerAction::Run;
    ServerConfig config;
    std::string error;  // one line, when !ok
};

// `args` are the arguments after the program name.
ConfigResult ParseServerArguments(std::span<const std::string> args);

// The synopsis (printed after a usage error) and the whole --help text.
extern const char kServerSynopsis[];
std::string ServerHelp();

}  // namespace server
