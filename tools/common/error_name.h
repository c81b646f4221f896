/* SPDX-License-Identifier: MIT */
// The symbolic names of the system's error codes, for messages: a reader
// searches for "ECONNRESET" (on Windows "WSAECONNRESET"), not for 104.
#pragma once

#include <string>

namespace tools {

// The name of a native error code as the platform layer reports it
// (errno on POSIX, the Windows Sockets code on Windows), e.g. "ECONNRESET";
// "" for a code the table does not know.
const char* ErrorName(int nativeCode);

// "ECONNRESET, error 104", or "error 104" for a code without a name.
std::string ErrorLabel(int nativeCode);

}  // namespace tools
