/* SPDX-License-Identifier: MIT */
// The service's own operating-system calls, one file per platform
// (server_os_posix.cpp, server_os_win32.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace server::os {

// Readies the process for many connections at once: the soft limit of open
// descriptors raised to the hard one (POSIX; Windows has no such limit),
// and a client that goes away never ends the process with SIGPIPE. On
// Windows, the console window's close and the end of the session raise
// SIGTERM.
void PrepareProcess();

// Writes all of `data` to `file`'s descriptor, bypassing its stdio buffer
// (so that a write stuck in a thread holds no lock the process's end
// needs). 0, or the native error code of the failed write.
int WriteAll(std::FILE* file, const char* data, std::size_t size);

// Whether `file` is a regular file (not a pipe, terminal, socket or device).
bool IsRegularFile(std::FILE* file);

// Whether a connection waits in the listen queue of `listener` (a native
// socket), looked at without waiting.
bool ConnectionWaiting(std::intptr_t listener);

// The local time as "YYYY-MM-DD HH:MM:SS.mmm".
std::string LocalTimestamp();

}  // namespace server::os
