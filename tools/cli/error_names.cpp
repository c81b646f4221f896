// SPDX-License-Identifier: MIT
// The client names errors through the second interface, which it runs on.
#include "common/error_name.h"
#include "rovuzozivoze_ext.h"

const char* tools::SystemErrorName(int nativeCode) { return rvz_error_name(nativeCode); }
