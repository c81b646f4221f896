/* SPDX-License-Identifier: MIT */
/*
 * ext_request: one remote request and one test-send through the second
 * interface, librovuzozivoze-ext, which says how each call ended.
 *
 *   ext_request [-t TIMEOUT_MS] [-p PORT] [HOST]
 *
 * TIMEOUT_MS limits each whole call (default 5000; 0: none of its own).
 * PORT is used directly; without it the port is that of the "KAVONDREX"/tcp
 * services entry. HOST defaults to localhost; IPv6 literals ("::1") work.
 *
 * Build it with CMake (see CMakeLists.txt here) or in one line:
 *   cc -std=c99 ext_request.c $(pkg-config --cflags --libs rovuzozivoze-ext) -o ext_request
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <rovuzozivoze_ext.h>

/* One line for the program's user: status, the step where the call ended,
 * the service's value when it answered, then the library's own sentence
 * (which names the address and the system's error). */
static void report(const char *what, rvz_status status, const rvz_outcome *out)
{
    printf("%s: %s (step %s)", what, rvz_status_name(status), rvz_step_name(out->step));
    if (status == RVZ_ANSWERED) printf(", value %ld", (long)out->value);
    printf("\n  %s\n", out->message);
}

static int usage(void)
{
    fprintf(stderr, "usage: ext_request [-t TIMEOUT_MS] [-p PORT] [HOST]\n");
    return 2;
}

int main(int argc, char **argv)
{
    rvz_options options;
    rvz_outcome out;
    rvz_status remote;
    rvz_status test;
    int i;

    rvz_options_init(&options);
    options.timeout_ms = 5000;
    for (i = 1; i < argc; ++i) {
        if ((strcmp(argv[i], "-t") == 0 || strcmp(argv[i], "-p") == 0) && i + 1 < argc) {
            char *end;
            unsigned long number = strtoul(argv[i + 1], &end, 10);
            if (*argv[i + 1] == '\0' || *end != '\0') return usage();
            if (argv[i][1] == 't') options.timeout_ms = (uint32_t)number;
            else options.port = (unsigned int)number; /* out of range: the library says so */
            ++i;
        } else if (argv[i][0] != '-' && options.host == NULL) {
            options.host = argv[i];
        } else {
            return usage();
        }
    }

    printf("rovuzozivoze-ext %s\n", rvz_version());

    /* Selector 3, the texts "ab", "" and "xyz" as counted bytes (a text
     * may hold zero bytes), byte1 1 and byte2 7 (0..255). */
    remote = rvz_remote_request(&options, 3, "ab", 2, NULL, 0, "xyz", 3, 1, 7, &out);
    report("remote request", remote, &out);

    /* Four integers; the service answers 0 when it accepts them. */
    test = rvz_test_send(&options, 1, 2, 3, -1, &out);
    report("test-send", test, &out);

    return remote == RVZ_ANSWERED && test == RVZ_ANSWERED && out.value == 0 ? 0 : 1;
}
