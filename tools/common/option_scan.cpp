// SPDX-License-Identifier: MIT
#include "common/option_scan.h"

#include <set>

#include "common/nearest_name.h"
#include "common/number_text.h"

namespace tools {

// Builds option descriptions whose callbacks write straight into the caller's variables, then
// walks the arguments and runs those callbacks. The callbacks capture raw pointers and string
// views, so the targets and the name texts must outlive the specs. Options are applied as they are
// met, so after an error, or an early return for help or version, the targets may be partly
// filled.
OptionSpec TextOption(std::string_view name, std::string* target) {
    return {name, true, [target](std::string_view value) {
                *target = std::string(value);
                return std::string();
            }};
}

OptionSpec IntOption(std::string_view name, int* target, int low, int high) {
    return {name, true, [name, target, low, high](std::string_view value) {
                return ParseIntArgument(name, value, low, high, target);
            }};
}

OptionSpec IntOption(std::string_view name, std::optional<int>* target, int low, int high) {
    return {name, true, [name, target, low, high](std::string_view value) {
                // Parsed into a local first, so on an error the optional keeps its state, and an
                // option that was not given stays distinct from any number.
                int parsed = 0;
                std::string error = ParseIntArgument(name, value, low, high, &parsed);
                if (error.empty()) *target = parsed;
                return error;
            }};
}

OptionSpec SecondsOption(std::string_view name, std::optional<std::uint32_t>* targetMs, std::uint32_t maxSeconds) {
    return {name, true, [name, targetMs, maxSeconds](std::string_view value) {
                std::uint32_t ms = 0;
                std::string error = ParseSecondsArgument(name, value, maxSeconds, &ms);
                if (error.empty()) *targetMs = ms;
                return error;
            }};
}

OptionSpec FlagOption(std::string_view name, bool* target) {
    return {name, false, [target](std::string_view) {
                *target = true;
                return std::string();
            }};
}

namespace {

// A lone "-" is too short and stays positional. "--" counts as an option here so that
// ScanArguments gets to handle it.
bool LooksLikeOption(const std::string& arg, std::span<const OptionSpec> options) {
    if (arg.size() < 2 || arg[0] != '-') return false;
    // A name the command knows ("-4") is that option, though it looks like
    // a number.
    const std::string_view name = std::string_view(arg).substr(0, arg.find('='));
    for (const OptionSpec& candidate : options) {
        if (candidate.name == name) return true;
    }
    return arg[1] == '-' || arg[1] < '0' || arg[1] > '9';
}

}  // namespace

std::string ScanArguments(std::span<const std::string> args, std::span<const OptionSpec> options,
                          ScannedArguments* out) {
    std::set<std::string_view> seen;
    bool onlyPositionals = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // After "--" even "--help" lands among the positionals.
        if (onlyPositionals || !LooksLikeOption(arg, options)) {
            out->positionals.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyPositionals = true;
            continue;
        }
        // Returning at once means that mistakes later on the line go unreported. Only the exact
        // spelling matches; "--help=x" goes on to the lookup.
        if (arg == "--help" || arg == "-h") {
            out->help = true;
            return "";
        }
        if (arg == "--version" || arg == "-V") {
            out->version = true;
            return "";
        }
        const std::size_t equals = arg.find('=');
        const std::string_view name = std::string_view(arg).substr(0, equals);
        const OptionSpec* spec = nullptr;
        for (const OptionSpec& candidate : options) {
            if (candidate.name == name) spec = &candidate;
        }
        if (spec == nullptr) {
            // These two are handled above and need no spec, so they are added by hand; "--hepl"
            // can then be matched to "--help".
            std::vector<std::string_view> names{"--help", "--version"};
            for (const OptionSpec& candidate : options) names.push_back(candidate.name);
            return "unknown option '" + std::string(name) + "'" + DidYouMean(name, names);
        }
        // Keyed by the spec's name, so "--port 1 --port=2" is refused whichever way each was
        // written.
        if (!seen.insert(spec->name).second) return "option " + std::string(name) + " given twice";
        std::string_view value;
        if (equals != std::string::npos) {
            if (!spec->takesValue) return "option " + std::string(name) + " takes no value";
            // Split at the first '=': "--name=a=b" gives "a=b", and "--name=" gives an empty
            // value.
            value = std::string_view(arg).substr(equals + 1);
        } else if (spec->takesValue) {
            if (i + 1 >= args.size()) return "option " + std::string(name) + " needs a value";
            // Takes the next argument whatever it looks like, so "--low -5" works; advancing i
            // keeps it from being scanned again.
            value = args[++i];
        }
        std::string error = spec->apply(value);
        if (!error.empty()) return error;
    }
    return "";
}

}  // namespace tools
