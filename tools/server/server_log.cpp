// SPDX-License-Identifier: MIT
#include "server/server_log.h"

#include "server/server_os.h"
#include "server/server_output.h"

namespace server {

namespace {

// A plain pointer without a lock, so it must be set before other threads start logging.
OutputChannel* logChannel = nullptr;  // none: stdout

OutputChannel& LogChannel() { return logChannel != nullptr ? *logChannel : StdoutChannel(); }

}  // namespace

void LogToStderr() { logChannel = &StderrChannel(); }

// Text and newline go in one Write, so no other thread's line can come between them.
void PrintLine(const std::string& text) {
    std::string line;
    line.reserve(text.size() + 1);
    line += text;
    line += '\n';
    LogChannel().Write(std::move(line));
}

void LogLine(const std::string& text) {
    // Stamped when called, not when written out.
    std::string line = os::LocalTimestamp();
    line.reserve(line.size() + text.size() + 2);
    line += ' ';
    line += text;
    line += '\n';
    LogChannel().Write(std::move(line));
}

}  // namespace server
