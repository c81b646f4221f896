// SPDX-License-Identifier: MIT
#include "server/server_config.h"

#include <algorithm>
#include <vector>

#include "common/option_scan.h"
#include "common/services_file.h"
#include "server/command_child.h"

namespace server {

namespace {

// A file name that must not be empty.
tools::OptionSpec FileOption(std::string_view name, std::optional<std::string>* target) {
    // The handler returns "" to accept the value and a reason to refuse it; a refused value leaves
    // *target unchanged. It keeps `name` as a view, so the characters must outlive the spec, as
    // the string literals passed below do.
    return {name, true, [name, target](std::string_view value) {
                if (value.empty()) return std::string(name) + ": the file name is empty";
                *target = std::string(value);
                return std::string();
            }};
}

}  // namespace

// ServerHelp starts with this text too. An option added to the table in ParseServerArguments needs
// its words both here and there.
const char kServerSynopsis[] =
    "usage: rovuzozivoze-server [--listen ADDR] [--port N] [--value N] [--refuse]\n"
    "                           [--fault MODE] [--read-limit MS] [--log-frames]\n"
    "                           [--journal FILE] [--port-file FILE] [--exec -- CMD [ARG...]]\n"
    "       rovuzozivoze-server --help | --version\n";

// Built on each call because the services entry's name and the list of fault modes come from
// functions, which keeps the help in step with them.
std::string ServerHelp() {
    return std::string(kServerSynopsis) +
           "\n"
           "A stand-in for the simulation service: answers each request on its own connection\n"
           "and logs one line per request to stdout.\n"
           "\n"
           "--listen ADDR    address to listen on, IPv4 or IPv6 ('::': both, on every interface), or a\n"
           "                 name, on each of its addresses (default 127.0.0.1)\n"
           "--port N         port (default: the " + tools::ServiceEntryName() + " services entry; 0: any free port;\n"
           "                 with --exec 0)\n"
           "--value N        answer remote requests with N (default: the request's selector)\n"
           "--refuse         answer test-sends with 1 (refused) instead of 0 (accepted)\n"
           "--read-limit MS  time a client has to send its whole request (default 10000)\n"
           "--log-frames     also log each request's bytes in hex\n"
           "--journal FILE   write one JSON object per request to FILE ('-': stdout), one a line\n"
           "--port-file FILE write the port listened on to FILE once listening\n"
           "--exec -- CMD [ARG...]\n"
           "                 (Linux) run CMD while serving, in a private mount namespace whose\n"
           "                 /etc/services gives " + tools::ServiceEntryName() + " the port listened on, so that\n"
           "                 the classic functions reach this service; the log goes to stderr,\n"
           "                 SIGINT, SIGTERM and SIGHUP are passed on to CMD, and the service stops\n"
           "                 when CMD ends\n"
           "--fault MODE     misbehave on purpose; MODE is one of\n" +
           FaultModesHelp() +
           "\n"
           "exit status: 0 stopped by SIGINT or SIGTERM, 1 cannot start (no services entry and no\n"
           "             --port, address in use, ...), 2 a usage error or a services entry of port 0;\n"
           "             with --exec CMD's exit status (128 + N when signal N ended it, 127 when it\n"
           "             cannot be run), 1 when no private namespace can be made\n";
}

// Options are stored straight into result.config while the arguments are scanned, so after an
// error it may be partly filled; callers must look at `ok` first. The first error found is the one
// kept, as each later check runs only while `error` is empty.
ConfigResult ParseServerArguments(std::span<const std::string> args) {
    ConfigResult result;
    ServerConfig& config = result.config;
    bool exec = false;
    // These specs point into `result` and at `exec`, so both must stay in place until
    // ScanArguments has returned.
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
        tools::FlagOption("--exec", &exec),
    };
    // The command is everything after the first "--": none of it is the
    // service's.
    const auto dashes = std::find(args.begin(), args.end(), "--");
    // For --port 0 --exec -- ls -l, `own` is the first three arguments and the command becomes ls
    // -l. Without a "--", `dashes` is the end and `own` is everything. The split comes before any
    // option is read, so a "--" meant as an option's value also ends the service's part.
    const std::span<const std::string> own(args.begin(), dashes);
    tools::ScannedArguments scanned;
    result.error = tools::ScanArguments(own, options, &scanned);
    if (result.error.empty() && !scanned.positionals.empty()) {
        result.error = "unexpected argument '" + scanned.positionals.front() + "'";
    }
    // With --help or --version the rules for --exec are skipped, so --exec --help shows the help
    // instead of asking for a command.
    if (result.error.empty() && !scanned.help && !scanned.version) {
        // Tested first, so that where commands are not supported the user learns that rather than
        // being told to add one.
        if (exec && !CommandChildSupported()) {
            // CommandChildSupported decides this, so the parser itself needs no platform test.
            result.error = "--exec: runs a command only on Linux (the services database is the system's elsewhere)";
        } else if (exec && (dashes == args.end() || dashes + 1 == args.end())) {
            // Covers both a missing "--" and one with nothing after it. The end test must come
            // first, because dashes + 1 may not be formed from the end iterator.
            result.error = "--exec: give the command after '--': --exec -- CMD [ARG...]";
        } else if (!exec && dashes != args.end()) {
            // A lone "--" is refused here as well, even with no words after it.
            result.error = "a command after '--' is run only with --exec";
        } else if (exec) {
            // At least one word is left at this point, so a command that is not empty means --exec
            // was given; Serve relies on this to choose its log output and port.
            config.command.assign(dashes + 1, args.end());
        }
    }
    // `ok` is still false and `action` still Run.
    if (!result.error.empty()) return result;
    result.ok = true;
    if (scanned.help) result.action = ServerAction::Help;
    // Comes second, so Version wins if both flags are set.
    if (scanned.version) result.action = ServerAction::Version;
    return result;
}

}  // namespace server
