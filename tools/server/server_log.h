/* SPDX-License-Identifier: MIT */
// The service's log: one line per event on stdout, each written whole and
// flushed at once, so that a reader sees it as soon as it happens.
#pragma once

#include <string>

namespace server {

// Writes "TIME TEXT\n" to stdout; safe from any thread.
void LogLine(const std::string& text);

// Writes TEXT and a newline to stdout without a time (the start-up lines
// that scripts wait for); safe from any thread.
void PrintLine(const std::string& text);

}  // namespace server
