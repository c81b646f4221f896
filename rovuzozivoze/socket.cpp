// SPDX-License-Identifier: MIT
#include "rovuzozivoze/socket.h"

int CSimSocket::MapError(const plat::Error& error) {
    switch (error.kind) {
        case plat::ErrorKind::Closed: return SOCK_CLOSED;
        case plat::ErrorKind::TimedOut: return SOCK_TIMEOUT;
        case plat::ErrorKind::Cancelled: return SOCK_CANCELLED;
        case plat::ErrorKind::System:
            if (error.code == plat::kErrAddrInUse || error.code == plat::kErrTimedOut ||
                error.code == plat::kErrConnRefused || error.code == plat::kErrHostUnreach) {
                return -error.code;
            }
            return SOCK_ERROR;
        default: return SOCK_ERROR;
    }
}
