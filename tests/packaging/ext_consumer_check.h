/* SPDX-License-Identifier: MIT */
/* Shared by the installed-tree consumers of the second interface, run in the
 * sandbox beside the stand-in service (which answers a remote request with
 * its selector and accepts every test-send): a remote request and a
 * test-send through the services entry, then a connect to a loopback port
 * where nothing listens. Each outcome's status, step, value, error and
 * classic result are checked, and the loaded library is the one whose
 * header was compiled in. */
#ifndef EXT_CONSUMER_CHECK_H
#define EXT_CONSUMER_CHECK_H

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "rovuzozivoze_ext.h"

/* The stand-in only listens on the services entry's port; this one is free. */
#define EXT_CONSUMER_IDLE_PORT 1u

static int ext_consumer_expect(const char *who, const char *what, rvz_status status, const rvz_outcome *out,
                               rvz_status want_status, rvz_step want_step, int want_value, int want_error,
                               int want_classic) {
    const int ok = status == want_status && out->status == want_status && out->step == want_step &&
                   out->value == want_value && out->system_error == want_error &&
                   out->classic_result == want_classic && out->address[0] != '\0';
    printf("%s: %s %s at %s, value %d, classic %d (%s)\n", who, what, rvz_status_name(status),
           rvz_step_name(out->step), (int)out->value, out->classic_result, out->message);
    return ok;
}

static int ext_consumer_check(const char *who) {
    rvz_options options;
    rvz_outcome out;
    rvz_status status;
    int ok = strcmp(rvz_version(), ROVUZOZIVOZE_VERSION_STRING) == 0;
    if (!ok) printf("%s: loaded version %s, header %s\n", who, rvz_version(), ROVUZOZIVOZE_VERSION_STRING);

    rvz_options_init(&options);
    options.host = "127.0.0.1";
    options.timeout_ms = 5000;
    status = rvz_remote_request(&options, 3, "a\0b", 3, NULL, 0, "xyz", 3, 255, 7, &out);
    ok &= ext_consumer_expect(who, "remote request", status, &out, RVZ_ANSWERED, RVZ_STEP_DONE, 3, 0, 3);
    status = rvz_test_send(&options, 1, 2, 3, -1, &out);
    ok &= ext_consumer_expect(who, "test-send", status, &out, RVZ_ANSWERED, RVZ_STEP_DONE, 0, 0, 0);

    options.port = EXT_CONSUMER_IDLE_PORT;
    status = rvz_test_send(&options, 1, 2, 3, -1, &out);
    ok &= ext_consumer_expect(who, "test-send to an idle port", status, &out, RVZ_REFUSED, RVZ_STEP_CONNECT, 0,
                              ECONNREFUSED, -1);
    return ok ? 0 : 1;
}

#endif
