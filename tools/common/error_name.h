/* SPDX-License-Identifier: MIT */
// Error codes as messages name them: a reader searches for "ECONNRESET" (on
// Windows "WSAECONNRESET"), not for 104. The names are the platform layer's
// own table, so the tools and the library's messages agree.
#pragma once

#include <string>

#include "rovuzozivoze/platform.h"

namespace tools {

// "ECONNRESET, error 104" for a native error code (errno on POSIX, the
// Windows Sockets code on Windows), or "error 104" for a code without a name.
inline std::string ErrorLabel(int nativeCode) {
    const std::string number = "error " + std::to_string(nativeCode);
    const char* name = plat::ErrorName(nativeCode);
    return *name != '\0' ? name + (", " + number) : number;
}

}  // namespace tools
