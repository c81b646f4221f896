// SPDX-License-Identifier: MIT
#include "consumer_check.h"

// Compiles the shared C check as C++; exits 0 when both results match.
int main() { return consumer_check("C++ through add_subdirectory"); }
