// SPDX-License-Identifier: MIT
#include "server/server_log.h"

#include <cstdio>
#include <mutex>

#include "server/server_os.h"

namespace server {

namespace {

// Keeps lines from different threads whole: LogLine adds the time and passes on to PrintLine,
// which holds this lock while it writes and flushes.
std::mutex g_outputMutex;

}  // namespace

void PrintLine(const std::string& text) {
    const std::string line = text + "\n";
    std::lock_guard<std::mutex> lock(g_outputMutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void LogLine(const std::string& text) { PrintLine(os::LocalTimestamp() + " " + text); }

}  // namespace server
