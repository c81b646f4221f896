// SPDX-License-Identifier: MIT
// The module's entry point on Windows. The library's globals are constants
// or need no construction, so there is nothing to set up or release here.
// It runs under the loader lock, so it does no socket work: Windows Sockets
// is started by the first request instead.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    (void)module;
    (void)reason;
    (void)reserved;
    return TRUE;
}
