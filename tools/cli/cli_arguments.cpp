// SPDX-License-Identifier: MIT
#include "cli/cli_arguments.h"

#include <climits>
#include <string_view>
#include <vector>

#include "common/nearest_name.h"
#include "common/number_text.h"
#include "common/option_scan.h"

namespace cli {

namespace {

// Turns the words after the program name into one request or a one-line error, driven by a table
// of the commands that send something. ParseArguments settles the help and version words first,
// then looks the command up, builds an option list whose entries point into the request being
// filled, and lets the shared scanner split options from positionals. Options that exclude or need
// each other and the count of positionals are checked after the scan. The table's positional names
// and the pointers from PositionalTargets are paired by index, so their order and number must
// agree.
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

// Words that may stand where a command does.
const std::vector<std::string_view> kCommandWords{"remote-req", "test-send", "diagnose",  "help",
                                                  "version",    "--help",    "--version", "bench"};

// Gives a pointer into the static table, or null. "help" and "version" are not in the table, so
// 'help version' ends as an unknown command.
const CommandShape* FindCommand(const std::string& name) {
    for (const CommandShape& candidate : kCommands) {
        if (name == candidate.name) return &candidate;
    }
    return nullptr;
}

std::vector<tools::OptionSpec> OptionsFor(Command command, Request* request) {
    std::vector<tools::OptionSpec> options{
        tools::TextOption("--host", &request->host),
        tools::SecondsOption("--timeout", &request->timeoutMs, kMaxTimeoutSeconds),
        tools::IntOption("--port", &request->port, 1, 65535),
        tools::FlagOption("-4", &request->ipv4Only),
        tools::FlagOption("-6", &request->ipv6Only),
        tools::FlagOption("--json", &request->json),
    };
    if (command == Command::Diagnose) options.push_back(tools::IntOption("--remote", &request->remote, 1, 8));
    if (command == Command::RemoteReq || command == Command::Diagnose) {
        options.push_back(tools::TextOption("--text1", &request->text1));
        options.push_back(tools::TextOption("--text2", &request->text2));
        options.push_back(tools::TextOption("--text3", &request->text3));
        options.push_back(ByteOption("--byte1", &request->byte1));
        options.push_back(ByteOption("--byte2", &request->byte2));
    }
    return options;
}

// The order must be that of the command's positionals in kCommands, since ParseArguments walks
// both lists with one index.
std::vector<int*> PositionalTargets(Command command, Request* request) {
    if (command == Command::RemoteReq) return {&request->selector};
    if (command == Command::TestSend) {
        return {&request->values[0], &request->values[1], &request->values[2], &request->values[3]};
    }
    return {};
}

ParseResult Failure(std::string error) { return {false, {}, std::move(error)}; }

ParseResult Info(Command command, std::optional<Command> helpFor = std::nullopt) {
    ParseResult result{true, {}, ""};
    result.request.command = command;
    result.request.helpFor = helpFor;
    return result;
}

// "help [COMMAND]" and "version", which take nothing else.
ParseResult ParseInfoCommand(const std::string& name, std::span<const std::string> rest) {
    if (name == "version" || rest.empty()) {
        if (!rest.empty()) return Failure("version: unexpected argument '" + rest.front() + "'");
        return Info(name == "version" ? Command::Version : Command::Help);
    }
    if (rest.size() > 1) return Failure("help: unexpected argument '" + rest[1] + "'");
    if (rest.front() == "bench") return Info(Command::Help, Command::Bench);
    const CommandShape* shape = FindCommand(rest.front());
    if (shape == nullptr) {
        return Failure("help: unknown command '" + rest.front() + "'" +
                       tools::DidYouMean(rest.front(), {"remote-req", "test-send", "diagnose", "bench"}));
    }
    return Info(Command::Help, shape->command);
}

}  // namespace

tools::OptionSpec ByteOption(std::string_view name, int* target) {
    return {name, true, [name, target](std::string_view text) {
                int value = 0;
                std::string error = tools::ParseIntArgument(name, text, INT_MIN, INT_MAX, &value);
                if (!error.empty()) return error;
                if (value < 0 || value > 255) {
                    return std::string(name) + ": '" + std::string(text) + "' is outside 0..255; the classic " +
                           "functions send only its low 8 bits, " + std::to_string(value & 0xFF) +
                           ": give that";
                }
                *target = value;
                return std::string();
            }};
}

ParseResult ParseArguments(std::span<const std::string> args) {
    if (args.empty()) return Failure("no command given");
    const std::string& name = args.front();
    if (name == "--help" || name == "-h") return Info(Command::Help);
    if (name == "--version" || name == "-V") return Info(Command::Version);
    if (name == "help" || name == "version") return ParseInfoCommand(name, args.subspan(1));
    const CommandShape* shape = FindCommand(name);
    if (shape == nullptr) return Failure("unknown command '" + name + "'" + tools::DidYouMean(name, kCommandWords));

    ParseResult result{true, {}, ""};
    Request& request = result.request;
    request.command = shape->command;
    const std::vector<tools::OptionSpec> options = OptionsFor(shape->command, &request);
    tools::ScannedArguments scanned;
    std::string error = tools::ScanArguments(args.subspan(1), options, &scanned);
    // The inner parentheses make a std::string first; without them the sum would start with two
    // plain character pointers, which cannot be added.
    if (!error.empty()) return Failure(shape->name + (": " + error));
    // Answered before the checks below, so that 'test-send --help' gets its help and no complaint
    // about missing values.
    if (scanned.help) return Info(Command::Help, shape->command);
    if (scanned.version) return Info(Command::Version);

    if (request.ipv4Only && request.ipv6Only) return Failure(shape->name + std::string(": -4 and -6 exclude each other"));
    // The test looks at values, not at which options were given: without --remote, '--byte1 5' is
    // refused, while '--byte1 0' equals the default and goes through.
    if (shape->command == Command::Diagnose && !request.remote &&
        (!request.text1.empty() || !request.text2.empty() || !request.text3.empty() || request.byte1 != 0 ||
         request.byte2 != 0)) {
        return Failure("diagnose: --text1, --text2, --text3, --byte1 and --byte2 need --remote SELECTOR");
    }
    const std::vector<int*> targets = PositionalTargets(shape->command, &request);
    const std::size_t given = scanned.positionals.size();
    // Names the first surplus word: for 'test-send 1 2 3 4 5' that is index 4, the '5'.
    if (given > targets.size()) {
        return Failure(std::string(shape->name) + ": unexpected argument '" + scanned.positionals[targets.size()] + "'");
    }
    // For 'test-send 1 2 3 -4' the scan leaves three positionals and sets ipv4Only, so the message
    // says 3 of 4 given and adds the hint to write '-- -4'.
    if (given < targets.size()) {
        std::string names;
        for (const char* positional : shape->positionals) names += std::string(" ") + positional;
        // A value -4 or -6 is the option of that name: say how to pass the number.
        const bool familyOption = request.ipv4Only || request.ipv6Only;
        return Failure(std::string(shape->name) + " needs" + names + " (" + std::to_string(given) + " of " +
                       std::to_string(targets.size()) + " given)" +
                       (familyOption ? "; -4 and -6 choose the address family, write '-- " +
                                           std::string(request.ipv4Only ? "-4" : "-6") + "' for the number"
                                     : ""));
    }
    for (std::size_t i = 0; i < targets.size(); ++i) {
        error = tools::ParseIntArgument(shape->positionals[i], scanned.positionals[i], INT_MIN, INT_MAX, targets[i]);
        if (!error.empty()) return Failure(shape->name + (": " + error));
    }
    return result;
}

}  // namespace cli
