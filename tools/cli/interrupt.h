/* SPDX-License-Identifier: MIT */
// Ctrl-C during a request: instead of ending the process while a call is
// inside the library, it cancels the call, which then returns by itself
// (RVZ_CANCELLED) and the client reports it. One file per platform
// (interrupt_posix.cpp, interrupt_win32.cpp).
#pragma once

#include "rovuzozivoze_ext.h"

namespace cli {

// From now on Ctrl-C (POSIX: SIGINT; Windows: the console's Ctrl-C and
// Ctrl-Break) triggers `token`, which must outlive the process' use of it.
// False when the handler could not be installed: Ctrl-C then ends the
// process as usual.
bool CancelOnInterrupt(rvz_cancel* token);

}  // namespace cli
