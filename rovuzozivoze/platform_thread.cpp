// SPDX-License-Identifier: MIT
// The calling thread's cancellation state, for the platform layer's owners
// that must finish closing or pausing once they have begun.
#include "rovuzozivoze/platform.h"

#ifndef _WIN32
#include <pthread.h>
#endif

namespace plat {

#ifndef _WIN32

NoThreadCancellation::NoThreadCancellation() noexcept { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &m_previous); }

// Restoring the state acts on no pending request by itself (the thread's
// cancellation is deferred); the next cancellation point does.
NoThreadCancellation::~NoThreadCancellation() { pthread_setcancelstate(m_previous, nullptr); }

#else

NoThreadCancellation::NoThreadCancellation() noexcept = default;
NoThreadCancellation::~NoThreadCancellation() = default;

#endif

}  // namespace plat
