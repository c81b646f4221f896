/* SPDX-License-Identifier: MIT */
/* The host program that the failure torture runs under the fault shim
 * (LD_PRELOAD): one request through the shared library, inside the shim's
 * window, and a report on stdout of what came back and what was left:
 *
 *   result=R fds_before=A fds_after=B live_delta=D fired=F socket=N ...
 *
 * live_delta counts operator-new blocks the call left allocated. Through
 * the second interface (ext-*), R is the outcome's classic result and
 * status=S step=T errno=E follow.
 *
 *   torture_host remote|test-send|ext-remote|ext-test-send
 *
 * Through the second interface, these set the options: TORTURE_HOST (the
 * host), TORTURE_TIMEOUT_MS (the call's limit); TORTURE_REPEAT=N makes the
 * call N times (the report is the last one's, and threads=T counts the
 * host's threads after them); TORTURE_CANCEL_IN_RESOLVE=1 gives the call a
 * token that a second thread triggers once the call is inside getaddrinfo.
 *
 * A request that has not ended after 20 s ends the host (SIGALRM). */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <stdlib.h>
#include <time.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "host_support.h"
#include "rovuzozivoze.h"
#include "rovuzozivoze_ext.h"

static long (*g_calls)(const char *);

/* Triggers the token once the call has entered getaddrinfo. */
static void *cancel_in_resolve(void *token) {
    while (g_calls("getaddrinfo") < 1) {
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, NULL);
    }
    rvz_cancel_trigger((rvz_cancel *)token);
    return NULL;
}

int main(int argc, char **argv) {
    void (*begin)(void) = (void (*)(void))dlsym(RTLD_DEFAULT, "fault_shim_begin");
    void (*end)(void) = (void (*)(void))dlsym(RTLD_DEFAULT, "fault_shim_end");
    long (*calls)(const char *) = (long (*)(const char *))dlsym(RTLD_DEFAULT, "fault_shim_calls");
    int (*fired)(void) = (int (*)(void))dlsym(RTLD_DEFAULT, "fault_shim_fired");
    long (*live)(void) = (long (*)(void))dlsym(RTLD_DEFAULT, "fault_shim_live_blocks");
    if (!begin || !end || !calls || !fired || !live) {
        fprintf(stderr, "torture_host: the fault shim is not loaded (LD_PRELOAD)\n");
        return 1;
    }
    static const char *const functions[] = {"remote", "test-send", "ext-remote", "ext-test-send"};
    int function = -1;
    for (int i = 0; argc == 2 && i < 4; ++i) {
        if (strcmp(argv[1], functions[i]) == 0) function = i;
    }
    if (function < 0) {
        fprintf(stderr, "usage: torture_host remote|test-send|ext-remote|ext-test-send\n");
        return 2;
    }
    alarm(20);
    /* Texts longer than any short-string buffer, so that copying them
     * allocates; the empty host takes the resolver path. */
    static const char text[] = "a text well beyond the short-string size";
    const int fds_before = open_descriptors();
    const long live_before = live();
    rvz_outcome outcome;
    memset(&outcome, 0, sizeof outcome);
    int result = 0;
    rvz_options options;
    rvz_options_init(&options);
    const rvz_options *given = NULL;
    if (getenv("TORTURE_HOST") != NULL) {
        options.host = getenv("TORTURE_HOST");
        given = &options;
    }
    if (getenv("TORTURE_TIMEOUT_MS") != NULL) {
        options.timeout_ms = (uint32_t)atol(getenv("TORTURE_TIMEOUT_MS"));
        given = &options;
    }
    const int repeat = getenv("TORTURE_REPEAT") != NULL ? atoi(getenv("TORTURE_REPEAT")) : 1;
    const int cancel = getenv("TORTURE_CANCEL_IN_RESOLVE") != NULL;
    g_calls = calls;
    begin();
    pthread_t canceller;
    if (cancel) {
        options.cancel = rvz_cancel_new();
        given = &options;
        pthread_create(&canceller, NULL, cancel_in_resolve, options.cancel);
    }
    for (int i = 0; i < repeat; ++i) {
        switch (function) {
        case 0: result = ZEPSimRemoteReq(6, text, "", text, text, 1, 2); break;
        case 1: result = ZEPMultsTestSendWin("", 1, 2, 3, 4); break;
        case 2:
            rvz_remote_request(given, 6, text, sizeof text - 1, text, sizeof text - 1, text, sizeof text - 1, 1, 2,
                               &outcome);
            result = outcome.classic_result;
            break;
        default:
            rvz_test_send(given, 1, 2, 3, 4, &outcome);
            result = outcome.classic_result;
            break;
        }
    }
    if (cancel) {
        pthread_join(canceller, NULL);
        rvz_cancel_free(options.cancel);
    }
    end();
    const long live_after = live();
    const int fds_after = open_descriptors();
    printf("result=%d fds_before=%d fds_after=%d live_delta=%ld fired=%d", result, fds_before, fds_after,
           live_after - live_before, fired());
    static const char *const ops[] = {"socket", "bind", "connect", "poll", "send", "recv", "getaddrinfo",
                                      "getservbyname_r", "new"};
    for (size_t i = 0; i < sizeof ops / sizeof ops[0]; ++i) printf(" %s=%ld", ops[i], calls(ops[i]));
    if (function >= 2) {
        printf(" status=%d step=%d errno=%d", (int)outcome.status, (int)outcome.step, outcome.system_error);
    }
    printf(" threads=%d", count_entries("/proc/self/task"));
    printf("\n");
    return 0;
}
