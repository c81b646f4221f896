/* SPDX-License-Identifier: MIT */
// The command line of rovuzozivoze-cli, turned into one request. Parsing
// never calls the library: a usage error is found before any request.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/option_scan.h"

namespace cli {

// Bench is parsed by bench_command.h; here it is only a name for help.
enum class Command { RemoteReq, TestSend, Diagnose, Help, Version, Bench };

// The longest --timeout, in seconds (it takes fractions, down to 1 ms).
inline constexpr int kMaxTimeoutSeconds = 86400;

struct Request {
    Command command = Command::Help;
    // Help: the command whose help is asked for; none: the program's.
    std::optional<Command> helpFor;
    std::string host;  // empty: the library's default host
    // The service's port; none: the services entry's.
    std::optional<int> port;
    // -4 / -6: only the host's IPv4 or IPv6 addresses; neither: both.
    bool ipv4Only = false;
    bool ipv6Only = false;
    // remote-req, test-send: the limit of the whole call; diagnose: the
    // limit of each wait of the diagnosed request. In milliseconds.
    std::optional<std::uint32_t> timeoutMs;
    // remote-req
    int selector = 0;
    std::string text1, text2, text3;
    int byte1 = 0, byte2 = 0;
    // test-send
    int values[4] = {0, 0, 0, 0};
    // diagnose: the selector of a remote request (with the texts and bytes
    // above) to send in place of the test-send
    std::optional<int> remote;
    // remote-req, test-send, diagnose: the outcome as one JSON object on stdout
    bool json = false;
};

struct ParseResult {
    bool ok = false;
    Request request;
    std::string error;  // one line, when !ok
};

// --byte1 or --byte2: 0..255. The classic functions take an int and send
// its low 8 bits; the client refuses what they would cut, and says what
// they would have sent.
tools::OptionSpec ByteOption(std::string_view name, int* target);

// `args` are the arguments after the program name.
ParseResult ParseArguments(std::span<const std::string> args);

}  // namespace cli
