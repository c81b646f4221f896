/* SPDX-License-Identifier: MIT */
// Command-line scanning shared by the tools: options written "--name VALUE"
// or "--name=VALUE", flags, positional arguments, "--help" (or "-h") and
// "--version" (or "-V").
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

struct OptionSpec {
    std::string_view name;  // with its dashes: "--host"
    bool takesValue = true;
    // Stores the value (empty for a flag); returns "" or the one-line reason
    // why the value is not acceptable.
    std::function<std::string(std::string_view value)> apply;
};

OptionSpec TextOption(std::string_view name, std::string* target);
OptionSpec IntOption(std::string_view name, int* target, int low = INT_MIN, int high = INT_MAX);
OptionSpec IntOption(std::string_view name, std::optional<int>* target, int low = INT_MIN, int high = INT_MAX);
// Decimal seconds with an optional fraction, stored as milliseconds (see
// ParseSecondsArgument).
OptionSpec SecondsOption(std::string_view name, std::optional<std::uint32_t>* targetMs, std::uint32_t maxSeconds);
OptionSpec FlagOption(std::string_view name, bool* target);

struct ScannedArguments {
    std::vector<std::string> positionals;
    bool help = false;     // "--help" or "-h" seen; scanning stopped there
    bool version = false;  // "--version" or "-V" seen; scanning stopped there
};

// Walks `args` in order and applies each option. An argument that starts
// with "--" is an option; one that starts with '-' and a non-digit is an
// (unknown) option too, so negative numbers stay positional, except a
// number that is itself an option's name ("-4"); after "--" everything is
// positional. Returns "" or the one-line reason of the first
// usage error: unknown option (with the nearest known name, if one is
// near), missing value, option given twice, or the reason `apply` gave.
std::string ScanArguments(std::span<const std::string> args, std::span<const OptionSpec> options,
                          ScannedArguments* out);

}  // namespace tools
