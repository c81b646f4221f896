/* SPDX-License-Identifier: MIT */
// The result codes of the classic exchange's socket steps, and the pause
// that follows a close. The steps themselves are the request state
// machine's (rovuzozivoze/request_machine.h), one for every interface.
#pragma once

#include "rovuzozivoze/platform.h"

struct CSimSocket {
    // Result codes besides byte counts and frame sizes, and the four negated
    // platform errors that MapError keeps.
    enum {
        SOCK_CLOSED = -1,     // peer closed before the expected bytes arrived, or a send passed no bytes
        SOCK_TIMEOUT = -2,    // a wait ran out before the socket became ready
        SOCK_ERROR = -3,      // any socket failure without a code of its own
        SOCK_CANCELLED = -4,  // the cancel signal was raised (never without one)
    };
    // The pause that follows every close, in milliseconds.
    static constexpr int SIM_CLOSE_PAUSE_MS = 100;

    // The code of a failure: SOCK_CLOSED, SOCK_TIMEOUT, SOCK_CANCELLED, the
    // negated number of the four system errors callers may act on (address
    // in use, timed out, refused, host unreachable), else SOCK_ERROR.
    static int MapError(const plat::Error& error);
};
