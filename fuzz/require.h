/* SPDX-License-Identifier: MIT */
// The fuzz targets' checks: a broken promise names its line and crashes, so
// that libFuzzer keeps the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void FuzzCheckFailed(const char* file, int line) {
    std::fprintf(stderr, "%s:%d: check failed\n", file, line);
    std::abort();
}

#define REQUIRE(condition) ((condition) ? void() : FuzzCheckFailed(__FILE__, __LINE__))
