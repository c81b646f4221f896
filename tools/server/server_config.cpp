// SPDX-License-Identifier: MIT
#include "server/server_config.h"

#include <vector>

#include "common/option_scan.h"
#include "common/services_file.h"

namespace server {

namespace {

// A file name that must not be empty.
tools::OptionSpec FileOption(std::string_view name, std::optional<std::string>* target) {
    return {name, true, [name, target](std::string_view value) {
                if (value.empty()) return std::string(name) + ": the file name is empty";
                *target = std::string(value);
                return std::string();
            }};
}

}  // namespace

const char kServerSynopsis[] =
    "usage: rovuzozivoze-server [--listen ADDR] [--port N] [--value N] [--refuse]\n"
    "                           [--fault MODE] [--read-limit MS] [--log-frames]\n"
    "                           [--journal FILE] [--port-file FILE]\n"
    "       rovuzozivoze-server --help | --version\n";

std::string ServerHelp() {
    return std::string(kServerSynopsis) +
           "\n"
           "A stand-in for the simulation service: answers each request on its own connection\n"
           "and logs one line per request to stdout.\n"
           "\n"
           "--listen ADDR    address to listen on, IPv4 or IPv6 ('::': both, on every interface), or a\n"
           "                 name, on each of its addresses (default 127.0.0.1)\n"
           "--port N         port (default: the " + tools::ServiceEntryName() + " services entry; 0: any free port)\n"
           "--value N        answer remote requests with N (default: the request's selector)\n"
           "--refuse         answer test-sends with 1 (refused) instead of 0 (accepted)\n"
           "--read-limit MS  time a client has to send its whole request (default 10000)\n"
           "--log-frames     also log each request's bytes in hex\n"
           "--journal FILE   write one JSON object per request to FILE ('-': stdout), one a line\n"
           "--port-file FILE write the port listened on to FILE once listening\n"
           "--fault MODE     misbehave on purpose; MODE is one of\n" +
           FaultModesHelp() +
           "\n"
           "exit status: 0 stopped by SIGINT or SIGTERM, 1 cannot start (no services entry and no\n"
           "             --port, address in use, ...), 2 a usage error or a services entry of port 0\n";
}

ConfigResult ParseServerArguments(std::span<const std::string> args) {
    ConfigResult result;
    ServerConfig& config = result.config;
    const std::vector<tools::OptionSpec> options{
        tools::TextOption("--listen", &config.listen),
        tools::IntOption("--port", &config.port, 0, 65535),
        tools::IntOption("--value", &config.value),
        tools::FlagOption("--refuse", &config.refuse),
        {"--fault", true, [&config](std::string_view text) { return ParseFault(text, &config.fault); }},
        tools::IntOption("--read-limit", &config.readLimitMs, 1, 3600000),
        tools::FlagOption("--log-frames", &config.logFrames),
        FileOption("--journal", &config.journal),
        FileOption("--port-file", &config.portFile),
    };
    tools::ScannedArguments scanned;
    result.error = tools::ScanArguments(args, options, &scanned);
    if (result.error.empty() && !scanned.positionals.empty()) {
        result.error = "unexpected argument '" + scanned.positionals.front() + "'";
    }
    if (!result.error.empty()) return result;
    result.ok = true;
    if (scanned.help) result.action = ServerAction::Help;
    if (scanned.version) result.action = ServerAction::Version;
    return result;
}

}  // namespace server
