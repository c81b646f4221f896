// SPDX-License-Identifier: MIT
#include "server/server_os.h"

#include <windows.h>

#include <cstdio>

namespace server::os {

// Windows limits neither socket handles per process nor raises SIGPIPE.
void PrepareProcess() {}

std::string LocalTimestamp() {
    SYSTEMTIME local;
    GetLocalTime(&local);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", local.wYear, local.wMonth, local.wDay,
                  local.wHour, local.wMinute, local.wSecond, local.wMilliseconds);
    return text;
}

}  // namespace server::os
