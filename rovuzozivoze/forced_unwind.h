/* SPDX-License-Identifier: MIT */
// The catch clause every exported entry puts before its catch-all. glibc
// ends a thread that is cancelled (pthread_cancel) with a forced unwind,
// which C++ sees as an exception of type abi::__forced_unwind: it must leave
// the entry, running the call's destructors on the way, or the process
// aborts ("exception not rethrown").
#pragma once

//
// ROVUZOZIVOZE_FORCED_UNWIND_ENTRY marks a function that has the clause:
// the forced unwind carries no C++ object, so the reference the clause
// binds is null, which the undefined-behaviour sanitizer's null check would
// report; nothing reads it.
#if defined(__GLIBCXX__) && !defined(_WIN32)
#include <cxxabi.h>
#define ROVUZOZIVOZE_PASS_FORCED_UNWIND \
    catch (abi::__forced_unwind&) {     \
        throw;                          \
    }
#define ROVUZOZIVOZE_FORCED_UNWIND_ENTRY __attribute__((no_sanitize("null")))
#else
// No forced unwind to pass: Windows threads are not cancelled this way.
#define ROVUZOZIVOZE_PASS_FORCED_UNWIND
#define ROVUZOZIVOZE_FORCED_UNWIND_ENTRY
#endif
