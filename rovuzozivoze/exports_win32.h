/* SPDX-License-Identifier: MIT */
// Windows-only entry behind the skeleton constructor's export (see
// exports_win32.cpp and windows_exports.cmake).
#pragma once

#include "rovuzozivoze.h"

// The convention of a member function: __thiscall (the object in ECX) on
// 32-bit Windows, the only convention there is on 64-bit.
#if defined(_WIN32) && !defined(_WIN64)
#  define ROVUZOZIVOZE_MEMBER_CALL __thiscall
#else
#  define ROVUZOZIVOZE_MEMBER_CALL
#endif

// Constructs a CRovuzozivoze at `self` and returns `self`.
extern "C" CRovuzozivoze* ROVUZOZIVOZE_MEMBER_CALL ConstructRovuzozivoze(CRovuzozivoze* self);
