/* SPDX-License-Identifier: MIT */
/* A C11 host program: includes the public header, links the shared library.
 * Nobody listens in its sandbox, so only the failure codes can come back. */
#include <stdio.h>

#include "rovuzozivoze.h"

static int expect(const char *what, int got, int want) {
    if (got == want) return 0;
    fprintf(stderr, "%s: got %d, want %d\n", what, got, want);
    return 1;
}

int main(void) {
    int failures = 0;
    failures += expect("selector 0", ZEPSimRemoteReq(0, "a", "", "b", "c", 1, 2), -1);
    failures += expect("refused remote request", ZEPSimRemoteReq(1, NULL, NULL, NULL, NULL, 0, 0), 2);
    failures += expect("refused test-send", ZEPMultsTestSendWin("127.0.0.1", 1, 2, 3, -1), -1);
    failures += expect("null host test-send", ZEPMultsTestSendWin(NULL, 1, 2, 3, 4), -1);
    return failures == 0 ? 0 : 1;
}
