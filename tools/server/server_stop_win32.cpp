// SPDX-License-Identifier: MIT
// The service's own Windows calls: console stop events and the local clock.
// The stop wake-up is a loopback socket pair made on the platform layer.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>

#include "server/server_net.h"

namespace server::net {

namespace {

// A connected loopback pair stands in for the POSIX self-pipe, since select
// waits on sockets only: the control handler writes one byte to the writer
// and nobody drains the reader, so every wait that includes it wakes on a
// stop.
// Never destroyed: the control handler may still run while the process
// exits, and must not meet a closed or destroyed socket.
plat::CStreamSocket& g_wakeReader = *new plat::CStreamSocket;
plat::CStreamSocket& g_wakeWriter = *new plat::CStreamSocket;
std::atomic<bool> g_stop{false};

// Windows ends the process this long after a close, logoff or shutdown
// event at the latest (5 s for a closed console window).
constexpr DWORD kEndingGraceMs = 4000;
// How long the pair's own connection may take to arrive.
constexpr auto kPairWait = std::chrono::seconds(5);

// Runs on a thread of its own that Windows starts for the event. Ctrl-C and
// Ctrl-Break stand in for SIGINT; the console window's close and the end of
// the session for SIGTERM.
BOOL WINAPI OnConsoleControl(DWORD event) {
    g_stop.store(true);
    const std::uint8_t byte = 's';
    g_wakeWriter.Send(&byte, 1);
    // After the last three Windows ends the process as soon as this returns,
    // so it waits for the service to finish: the return from main ends this
    // thread too.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        Sleep(kEndingGraceMs);
    }
    return TRUE;
}

// Connects the pair through a listener that is gone again afterwards. ""
// or the reason.
std::string MakeWakePair() {
    const plat::Ipv4Address loopback{{127, 0, 0, 1}};
    plat::CListenSocket listener;
    int rc = listener.Listen(loopback, 0);
    if (rc == 0) rc = g_wakeWriter.Create();
    if (rc == 0) rc = g_wakeWriter.Connect(plat::Endpoint::FromIpv4(loopback, listener.Port()));
    if (rc != 0) return plat::ErrorText(rc);
    plat::Ipv4Address peer;
    std::uint16_t peerPort = 0;
    const plat::Clock::time_point deadline = plat::Clock::now() + kPairWait;
    do {
        const plat::WaitResult ready = plat::WaitEither(listener.Handle(), false, plat::kInvalidSocket, deadline);
        if (ready.status == plat::WaitStatus::Failed) return plat::ErrorText(ready.error);
        if (ready.status != plat::WaitStatus::Ready) return "the pair's connection did not arrive";
        rc = listener.Accept(&g_wakeReader, &peer, &peerPort);
    } while (rc == -plat::kErrWouldBlock);
    if (rc != 0) return plat::ErrorText(rc);
    // Another local program got in first: its bytes must not read as a stop.
    if (peerPort != g_wakeWriter.LocalPort()) return "another program connected to it";
    return "";
}

}  // namespace

std::string InstallStopHandlers() {
    const std::string error = MakeWakePair();
    if (!error.empty()) {
        g_wakeReader.Close();
        g_wakeWriter.Close();
        return "cannot create the stop sockets: " + error;
    }
    if (!SetConsoleCtrlHandler(OnConsoleControl, TRUE)) {
        return "cannot handle Ctrl-C/Ctrl-Break: " + plat::ErrorText(-static_cast<int>(GetLastError()));
    }
    return "";
}

bool StopRequested() { return g_stop.load(); }

plat::SocketHandle StopWakeHandle() { return g_wakeReader.Handle(); }

std::string LocalTimestamp() {
    SYSTEMTIME local;
    GetLocalTime(&local);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", local.wYear, local.wMonth, local.wDay,
                  local.wHour, local.wMinute, local.wSecond, local.wMilliseconds);
    return text;
}

}  // namespace server::net
