// SPDX-License-Identifier: MIT
#include "server/server_os.h"

#include <winsock2.h>
#include <windows.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>

namespace server::os {

namespace {

// Windows ends the process this long after a close, logoff or shutdown
// event at the latest (5 s for a closed console window).
constexpr DWORD kEndingGraceMs = 4000;

// The C run-time turns Ctrl-C and Ctrl-Break into SIGINT and SIGBREAK, which
// the service handles; the console window's close and the end of the
// session it leaves alone. They stand for SIGTERM here. Runs on a thread
// Windows starts for the event; the process ends as soon as this returns,
// so it waits for the service to finish (the return from main ends it).
BOOL WINAPI OnConsoleEnding(DWORD event) {
    if (event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT) return FALSE;
    std::raise(SIGTERM);
    Sleep(kEndingGraceMs);
    return TRUE;
}

}  // namespace

// Windows limits no socket handles per process and raises no SIGPIPE.
void PrepareProcess() { SetConsoleCtrlHandler(OnConsoleEnding, TRUE); }

int WriteAll(std::FILE* file, const char* data, std::size_t size) {
    const int fd = _fileno(file);
    while (size > 0) {
        const unsigned piece = size > INT_MAX ? INT_MAX : static_cast<unsigned>(size);
        const int written = _write(fd, data, piece);
        if (written < 0) return errno;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

bool IsRegularFile(std::FILE* file) {
    struct _stat64 status {};
    return _fstat64(_fileno(file), &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG;
}

bool ConnectionWaiting(std::intptr_t listener) {
    WSAPOLLFD entry{static_cast<SOCKET>(listener), POLLRDNORM, 0};
    return WSAPoll(&entry, 1, 0) == 1 && (entry.revents & POLLRDNORM) != 0;
}

std::string LocalTimestamp() {
    SYSTEMTIME local;
    GetLocalTime(&local);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", local.wYear, local.wMonth, local.wDay,
                  local.wHour, local.wMinute, local.wSecond, local.wMilliseconds);
    return text;
}

}  // namespace server::os
