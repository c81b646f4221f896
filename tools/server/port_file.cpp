// SPDX-License-Identifier: MIT
#include "server/port_file.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace server {

// Publishes the port by writing a temporary file beside the target and renaming it into place.
std::string WritePortFile(const std::string& path, std::uint16_t port) {
    const std::filesystem::path target(path);
    std::filesystem::path partial = target;
    partial += ".tmp";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << port << "\n";
        // Closing flushes the buffer, so a write error that shows only then is still caught by the
        // test below.
        out.close();
        if (!out) return "cannot write " + partial.string();
    }
    std::error_code error;
    std::filesystem::rename(partial, target, error);
    if (error) {
        // Kept first, because remove overwrites `error`.
        const std::string reason = error.message();
        std::filesystem::remove(partial, error);
        return "cannot rename " + partial.string() + " to " + path + ": " + reason;
    }
    return "";
}

}  // namespace server
