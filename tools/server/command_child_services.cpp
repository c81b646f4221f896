// SPDX-License-Identifier: MIT
#include <cctype>

#include "rovuzozivoze/protocol.h"
#include "server/command_child.h"

namespace server {

namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Whether `line` ("NAME PORT/PROTOCOL [ALIASES] [# comment]") is an entry
// of the service's name and protocol.
bool IsServiceLine(std::string_view line) {
    const auto field = [&line](std::size_t* at) {
        while (*at < line.size() && (line[*at] == ' ' || line[*at] == '\t')) ++*at;
        const std::size_t start = *at;
        while (*at < line.size() && line[*at] != ' ' && line[*at] != '\t' && line[*at] != '#') ++*at;
        return line.substr(start, *at - start);
    };
    std::size_t at = 0;
    const std::string_view name = field(&at);
    const std::string_view port = field(&at);
    const std::size_t slash = port.find('/');
    return SameIgnoringCase(name, sim::SIM_SERVICE_NAME) && slash != std::string_view::npos &&
           SameIgnoringCase(port.substr(slash + 1), sim::SIM_SERVICE_PROTOCOL);
}

}  // namespace

std::string ServicesWithEntry(std::string_view original, std::uint16_t port) {
    std::string out = std::string(sim::SIM_SERVICE_NAME) + "\t" + std::to_string(port) + "/" +
                      sim::SIM_SERVICE_PROTOCOL + "\t# rovuzozivoze-server --exec\n";
    while (!original.empty()) {
        const std::size_t end = original.find('\n');
        const std::string_view line = original.substr(0, end);
        if (!IsServiceLine(line)) {
            out += line;
            out += '\n';
        }
        if (end == std::string_view::npos) break;
        original.remove_prefix(end + 1);
    }
    return out;
}

}  // namespace server
