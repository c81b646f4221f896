/* SPDX-License-Identifier: MIT */
/*
 * multi_requests: many test-sends at once from one thread, through the
 * event-loop interface of librovuzozivoze-ext (rvz_multi_*), driven by a
 * poll loop of the program's own, as an application with its own event
 * loop (GLib, libuv, a GUI toolkit) would drive it. POSIX only: on Windows
 * rvz_multi_fd gives -1 and rvz_multi_wait takes the place of poll.
 *
 *   multi_requests [-n COUNT] [-t TIMEOUT_MS] [-p PORT] [HOST]
 *
 * COUNT requests are started at once (default 20, at most 1000); each sends
 * the values I, 2, 3, 4, where I is its number. TIMEOUT_MS limits each
 * request (default 5000; 0: none of its own). PORT is used directly;
 * without it the port is that of the "KAVONDREX"/tcp services entry. HOST
 * defaults to localhost.
 *
 * Build it with CMake (see CMakeLists.txt here) or in one line:
 *   cc -std=c99 multi_requests.c $(pkg-config --cflags --libs rovuzozivoze-ext) -o multi_requests
 */
#define _POSIX_C_SOURCE 200809L /* poll() under -std=c99 */

#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <rovuzozivoze_ext.h>

static int usage(void)
{
    fprintf(stderr, "usage: multi_requests [-n COUNT] [-t TIMEOUT_MS] [-p PORT] [HOST]\n");
    return 2;
}

int main(int argc, char **argv)
{
    rvz_options options;
    rvz_multi *multi;
    unsigned long count = 20;
    unsigned long answered = 0;
    unsigned long i;
    int a;

    rvz_options_init(&options);
    options.timeout_ms = 5000;
    for (a = 1; a < argc; ++a) {
        if (argv[a][0] == '-' && strchr("ntp", argv[a][1]) != NULL && argv[a][2] == '\0' && a + 1 < argc) {
            char *end;
            unsigned long number = strtoul(argv[a + 1], &end, 10);
            if (*argv[a + 1] == '\0' || *end != '\0') return usage();
            if (argv[a][1] == 'n') count = number;
            else if (argv[a][1] == 't') options.timeout_ms = (uint32_t)number;
            else options.port = (unsigned int)number; /* out of range: each outcome says so */
            ++a;
        } else if (argv[a][0] != '-' && options.host == NULL) {
            options.host = argv[a];
        } else {
            return usage();
        }
    }
    if (count < 1 || count > 1000) return usage();

    multi = rvz_multi_new();
    if (multi == NULL) {
        fprintf(stderr, "multi_requests: no handle (out of memory or descriptors)\n");
        return 1;
    }

    /* Start them all. The handle copies what it needs (the options' host
     * among it), so `options` could change now. `user` travels with the
     * request to its outcome: here simply its number. Nothing waits yet;
     * even bad arguments come back as an outcome, not as an error here. */
    for (i = 0; i < count; ++i) {
        if (rvz_multi_test_send(multi, &options, (int32_t)i, 2, 3, 4, (void *)(uintptr_t)i) != 0) {
            fprintf(stderr, "multi_requests: out of memory\n");
            rvz_multi_free(multi);
            return 1;
        }
    }

    /* The loop: wait until the handle's descriptor is readable or its next
     * timer (a connect limit, a pause) is due, let the handle do what is due,
     * then take every outcome that is ready. A request counts as running
     * until its outcome has been taken, so the loop ends with the last one. */
    while (rvz_multi_running(multi) > 0) {
        struct pollfd watch;
        rvz_outcome out;
        void *user;

        watch.fd = rvz_multi_fd(multi);
        watch.events = POLLIN;
        watch.revents = 0;
        /* -1: no timer, the descriptor alone says when there is work. A
         * signal that interrupts poll is harmless: perform does what is due
         * and the loop asks again. */
        if (poll(&watch, 1, rvz_multi_timeout_ms(multi)) < 0 && errno != EINTR) {
            perror("multi_requests: poll");
            break;
        }
        rvz_multi_perform(multi);

        while (rvz_multi_next(multi, &out, &user)) {
            printf("request %2lu: %s (step %s)", (unsigned long)(uintptr_t)user, rvz_status_name(out.status),
                   rvz_step_name(out.step));
            if (out.status == RVZ_ANSWERED) {
                printf(", value %ld", (long)out.value);
                if (out.value == 0) ++answered;
            }
            printf(", %lu ms\n  %s\n", (unsigned long)out.elapsed_ms, out.message);
        }
    }

    printf("%lu of %lu accepted\n", answered, count);
    /* Frees the handle; any request still running would be ended here. */
    rvz_multi_free(multi);
    return answered == count ? 0 : 1;
}
