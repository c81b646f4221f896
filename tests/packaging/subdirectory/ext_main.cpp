// SPDX-License-Identifier: MIT
#include "ext_consumer_check.h"

// Compiles the shared C check as C++; exits 0 when every outcome matches.
int main() { return ext_consumer_check("C++ through add_subdirectory, rovuzozivoze::ext"); }
