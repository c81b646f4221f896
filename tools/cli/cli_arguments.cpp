// SPDX-License-Identifier: MIT
#include "cli/cli_arguments.h"

#include <climits>
#include <vector>

#include "common/number_text.h"
#include "common/option_scan.h"

namespace cli {

const char kSynopsis[] =
    "usage: rovuzozivoze-cli remote-req SELECTOR [--host H] [--text1 T] [--text2 T] [--text3 T]\n"
    "                                   [--byte1 N] [--byte2 N] [--timeout SECONDS]\n"
    "       rovuzozivoze-cli test-send V1 V2 V3 V4 [--host H] [--timeout SECONDS]\n"
    "       rovuzozivoze-cli diagnose [--host H] [--remote SELECTOR [--text1 T] [--text2 T] [--text3 T]\n"
    "                                [--byte1 N] [--byte2 N]]\n"
    "       rovuzozivoze-cli --help | --version\n";

const char kHelp[] =
    "\n"
    "remote-req  sends a remote request (ZEPSimRemoteReq); omitted texts and host are empty,\n"
    "            omitted bytes 0. Prints the result on stdout, its meaning on stderr.\n"
    "test-send   sends a test-send request with four integers (ZEPMultsTestSendWin).\n"
    "diagnose    sends one request through the library's own exchange (a test-send of\n"
    "            0 0 0 0, or with --remote the remote request described) and explains each\n"
    "            step (socket, services entry, port, host, connect, send, reply) up to the\n"
    "            first that failed.\n"
    "--host H    host name or dotted IPv4 address; empty selects the default host.\n"
    "--timeout SECONDS  give up waiting for the result after SECONDS (1..86400); without it\n"
    "            the library waits up to 300 s per step, and says so on stderr after 1 s.\n"
    "\n"
    "exit status: 0 a service answer (diagnose: every step passed), 1 a failure code\n"
    "             (diagnose: a step failed), 2 a usage error (nothing was sent),\n"
    "             3 --timeout passed before a result came\n";

namespace {

constexpr int kMaxTimeoutSeconds = 86400;

struct CommandShape {
    const char* name;
    Command command;
    std::vector<const char*> positionals;  // in order, all required
};

const CommandShape kCommands[] = {
    {"remote-req", Command::RemoteReq, {"SELECTOR"}},
    {"test-send", Command::TestSend, {"V1", "V2", "V3", "V4"}},
    {"diagnose", Command::Diagnose, {}},
};

std::vector<tools::OptionSpec> OptionsFor(Command command, Request* request) {
    std::vector<tools::OptionSpec> options{tools::TextOption("--host", &request->host)};
    if (command != Command::Diagnose) {
        options.push_back(tools::IntOption("--timeout", &request->timeoutSeconds, 1, kMaxTimeoutSeconds));
    }
    if (command == Command::Diagnose) options.push_back(tools::IntOption("--remote", &request->remote, 1, 8));
    if (command == Command::RemoteReq || command == Command::Diagnose) {
        options.push_back(tools::TextOption("--text1", &request->text1));
        options.push_back(tools::TextOption("--text2", &request->text2));
        options.push_back(tools::TextOption("--text3", &request->text3));
        options.push_back(tools::IntOption("--byte1", &request->byte1));
        options.push_back(tools::IntOption("--byte2", &request->byte2));
    }
    return options;
}

std::vector<int*> PositionalTargets(Command command, Request* request) {
    if (command == Command::RemoteReq) return {&request->selector};
    if (command == Command::TestSend) {
        return {&request->values[0], &request->values[1], &request->values[2], &request->values[3]};
    }
    return {};
}

ParseResult Failure(std::string error) { return {false, {}, std::move(error)}; }

}  // namespace

ParseResult ParseArguments(std::span<const std::string> args) {
    if (args.empty()) return Failure("no command given");
    ParseResult result{true, {}, ""};
    Request& request = result.request;
    const std::string& name = args.front();
    if (name == "--help" || name == "--version") {
        request.command = name == "--help" ? Command::Help : Command::Version;
        return result;
    }
    const CommandShape* shape = nullptr;
    for (const CommandShape& candidate : kCommands) {
        if (name == candidate.name) shape = &candidate;
    }
    if (shape == nullptr) return Failure("unknown command '" + name + "'");
    request.command = shape->command;

    const std::vector<tools::OptionSpec> options = OptionsFor(shape->command, &request);
    tools::ScannedArguments scanned;
    std::string error = tools::ScanArguments(args.subspan(1), options, &scanned);
    if (!error.empty()) return Failure(shape->name + (": " + error));
    if (scanned.help || scanned.version) {
        request = Request{};
        request.command = scanned.help ? Command::Help : Command::Version;
        return result;
    }

    if (shape->command == Command::Diagnose && !request.remote &&
        (!request.text1.empty() || !request.text2.empty() || !request.text3.empty() || request.byte1 != 0 ||
         request.byte2 != 0)) {
        return Failure("diagnose: --text1, --text2, --text3, --byte1 and --byte2 need --remote SELECTOR");
    }
    const std::vector<int*> targets = PositionalTargets(shape->command, &request);
    const std::size_t given = scanned.positionals.size();
    if (given > targets.size()) {
        return Failure(std::string(shape->name) + ": unexpected argument '" + scanned.positionals[targets.size()] + "'");
    }
    if (given < targets.size()) {
        std::string names;
        for (const char* positional : shape->positionals) names += std::string(" ") + positional;
        return Failure(std::string(shape->name) + " needs" + names + " (" + std::to_string(given) + " of " +
                       std::to_string(targets.size()) + " given)");
    }
    for (std::size_t i = 0; i < targets.size(); ++i) {
        error = tools::ParseIntArgument(shape->positionals[i], scanned.positionals[i], INT_MIN, INT_MAX, targets[i]);
        if (!error.empty()) return Failure(shape->name + (": " + error));
    }
    return result;
}

}  // namespace cli
