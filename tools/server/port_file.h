/* SPDX-License-Identifier: MIT */
// --port-file FILE: the port listened on, for a test that starts the
// service on any free port and must not parse its output.
#pragma once

#include <cstdint>
#include <string>

namespace server {

// Writes "PORT\n" to `path`: first to "PATH.tmp", then renamed over `path`,
// so a reader finds either no file (or the one before) or the whole port.
// "" or the reason.
std::string WritePortFile(const std::string& path, std::uint16_t port);

}  // namespace server
