// The module's entry point on Windows. By the time the loader calls it, the
// C++ run-time has already initialised the library's globals, among them
// g_strDefaultHost. It runs under the loader lock, so it does no socket work:
// Windows Sockets is started by the first request instead.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    (void)module;
    (void)reason;
    (void)reserved;
    return TRUE;
}
