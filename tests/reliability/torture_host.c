/* SPDX-License-Identifier: MIT */
/* The host program that the failure torture runs under the fault shim
 * (LD_PRELOAD): one request through the shared library, inside the shim's
 * window, and a report on stdout of what came back and what was left:
 *
 *   result=R fds_before=A fds_after=B live_delta=D fired=F socket=N ...
 *
 * live_delta counts operator-new blocks the call left allocated.
 *
 *   torture_host remote|test-send */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "rovuzozivoze.h"

static int open_descriptors(void) {
    DIR *dir = opendir("/proc/self/fd");
    if (dir == NULL) return -1;
    int count = 0;
    struct dirent *entry;
    while ((entry = readdir(dir)) != NULL) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
    return count - 1; /* the directory's own descriptor */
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
    if (argc != 2 || (strcmp(argv[1], "remote") != 0 && strcmp(argv[1], "test-send") != 0)) {
        fprintf(stderr, "usage: torture_host remote|test-send\n");
        return 2;
    }
    /* Texts longer than any short-string buffer, so that copying them
     * allocates; the empty host takes the resolver path. */
    static const char text[] = "a text well beyond the short-string size";
    const int fds_before = open_descriptors();
    const long live_before = live();
    begin();
    int result = strcmp(argv[1], "remote") == 0 ? ZEPSimRemoteReq(6, text, "", text, text, 1, 2)
                                                : ZEPMultsTestSendWin("", 1, 2, 3, 4);
    end();
    const long live_after = live();
    const int fds_after = open_descriptors();
    printf("result=%d fds_before=%d fds_after=%d live_delta=%ld fired=%d", result, fds_before, fds_after,
           live_after - live_before, fired());
    static const char *const ops[] = {"socket", "bind", "connect", "poll", "send", "recv", "getaddrinfo",
                                      "getservbyname_r", "new"};
    for (size_t i = 0; i < sizeof ops / sizeof ops[0]; ++i) printf(" %s=%ld", ops[i], calls(ops[i]));
    printf("\n");
    return 0;
}
