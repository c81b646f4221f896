/* SPDX-License-Identifier: MIT */
// The service's log: one line per event on stdout, each written whole and
// at once by stdout's own thread (server_output.h), so that a reader sees
// it as soon as it happens and a reader that stops never stops the service.
#pragma once

#include <string>

namespace server {

// From now on the lines below go to stderr instead (--exec: stdout is the
// command's). Call it before the first line.
void LogToStderr();

// Writes "TIME TEXT\n" to stdout; safe from any thread, never waits.
void LogLine(const std::string& text);

// Writes TEXT and a newline to stdout without a time (the start-up lines
// that scripts wait for); safe from any thread, never waits.
void PrintLine(const std::string& text);

}  // namespace server
