/* SPDX-License-Identifier: MIT */
/* Shared by the installed-tree consumers: one remote request and one
 * test-send against the stand-in service, which answers a remote request
 * with its selector and accepts every test-send. */
#ifndef CONSUMER_CHECK_H
#define CONSUMER_CHECK_H

#include <stdio.h>

#include "rovuzozivoze.h"

static int consumer_check(const char *who) {
    const int remote = ZEPSimRemoteReq(3, "ab", "", "", "xyz", 257, 7);
    const int test = ZEPMultsTestSendWin("", 1, 2, 3, -1);
    printf("%s: remote request %d, test-send %d\n", who, remote, test);
    return remote == 3 && test == 0 ? 0 : 1;
}

#endif
