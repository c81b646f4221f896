// SPDX-License-Identifier: MIT
// A host application as Microsoft's C++ compiler builds it: Microsoft's ABI
// and decorations, no C run-time, only the public header, rovuzozivoze.lib
// and kernel32 (tests/windows/build-msvc-host builds it with clang and
// lld-link). On 32-bit it is compiled with __stdcall as the default
// convention (/Gz), so only the header's stated __cdecl makes its calls
// right. Uses all six exports, two of them as real requests to 127.0.0.1 at
// the services entry's port, and prints one result per line:
//   ZEPSimRemoteReq(3, "ab", "127.0.0.1", "", "xyz", 257, 7)
//   ZEPMultsTestSendWin("", 1, 2, 3, -1)
//   fnRovuzozivoze()
//   nRovuzozivoze
//   1 if the constructor returned the object's address, else 0
//   1 if operator= returned its left side, else 0
#include "rovuzozivoze.h"

extern "C" {
__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
}

// Placement new without the run-time's header.
inline void* operator new(decltype(sizeof 0), void* where) noexcept { return where; }

namespace {

void PrintLine(int value) {
    char text[16];
    int at = sizeof text;
    text[--at] = '\n';
    unsigned int magnitude = value < 0 ? 0u - static_cast<unsigned int>(value) : static_cast<unsigned int>(value);
    do {
        text[--at] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) text[--at] = '-';
    unsigned long written = 0;
    WriteFile(GetStdHandle(static_cast<unsigned long>(-11)), text + at, static_cast<unsigned long>(sizeof text - at),
              &written, nullptr);
}

// The constructor's result as a caller of Microsoft's ABI receives it.
CRovuzozivoze* ConstructAt(void* storage) { return ::new (storage) CRovuzozivoze(); }

}  // namespace

extern "C" void __cdecl HostMain() {
    PrintLine(ZEPSimRemoteReq(3, "ab", "127.0.0.1", "", "xyz", 257, 7));
    PrintLine(ZEPMultsTestSendWin("", 1, 2, 3, -1));
    PrintLine(fnRovuzozivoze());
    PrintLine(nRovuzozivoze);
    alignas(8) char storage[8];
    CRovuzozivoze* made = ConstructAt(storage);
    PrintLine(static_cast<void*>(made) == static_cast<void*>(storage) ? 1 : 0);
    CRovuzozivoze other;
    PrintLine(&(*made = other) == made ? 1 : 0);
    ExitProcess(0);
}
