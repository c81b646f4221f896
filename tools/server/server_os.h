/* SPDX-License-Identifier: MIT */
// The service's own operating-system calls, one file per platform
// (server_os_posix.cpp, server_os_win32.cpp).
#pragma once

#include <string>

namespace server::os {

// Readies the process for many connections at once: the soft limit of open
// descriptors raised to the hard one (POSIX; Windows has no such limit),
// and a client that goes away never ends the process with SIGPIPE. On
// Windows, the console window's close and the end of the session raise
// SIGTERM.
void PrepareProcess();

// The local time as "YYYY-MM-DD HH:MM:SS.mmm".
std::string LocalTimestamp();

}  // namespace server::os
