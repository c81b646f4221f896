// SPDX-License-Identifier: MIT
// A C++ host program using the exported class, function and variable.
#include <cstdio>

#include "rovuzozivoze.h"

// Uses the exported class, function, variable and both calls the way a C++ host does; a mismatch
// only prints its line and raises the count, so one run shows every mismatch and exits 1 if there
// was one.
int main() {
    CRovuzozivoze a;
    CRovuzozivoze b;
    int failures = 0;
    if (&(b = a) != &b) { std::fputs("operator= must return *this\n", stderr); ++failures; }
    if (fnRovuzozivoze() != 42) { std::fputs("fnRovuzozivoze must return 42\n", stderr); ++failures; }
    if (nRovuzozivoze != 0) { std::fputs("nRovuzozivoze must be 0 at load\n", stderr); ++failures; }
    if (ZEPSimRemoteReq(9, "", "", "", "", 0, 0) != -1) { std::fputs("selector 9 must give -1\n", stderr); ++failures; }
    if (ZEPMultsTestSendWin("127.0.0.1", 0, 0, 0, 0) != -1) { std::fputs("refused test-send must give -1\n", stderr); ++failures; }
    return failures == 0 ? 0 : 1;
}
