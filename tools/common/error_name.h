/* SPDX-License-Identifier: MIT */
// Error codes as messages name them: a reader searches for "ECONNRESET" (on
// Windows "WSAECONNRESET"), not for 104. The names are the library's own
// table, so the tools and the library's messages agree; each program says
// how it reaches the table (SystemErrorName).
#pragma once

#include <string>

namespace tools {

// The symbolic name of a native error code, or "" for one without a name.
const char* SystemErrorName(int nativeCode);

// "ECONNRESET, error 104" for a native error code (errno on POSIX, the
// Windows Sockets code on Windows), or "error 104" for a code without a name.
inline std::string ErrorLabel(int nativeCode) {
    const std::string number = "error " + std::to_string(nativeCode);
    const char* name = SystemErrorName(nativeCode);
    return *name != '\0' ? name + (", " + number) : number;
}

}  // namespace tools
