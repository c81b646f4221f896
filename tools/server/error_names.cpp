// SPDX-License-Identifier: MIT
// The service, which links the platform layer itself, names errors with its
// table.
#include "common/error_name.h"
#include "rovuzozivoze/platform.h"

const char* tools::SystemErrorName(int nativeCode) { return plat::ErrorName(nativeCode); }
