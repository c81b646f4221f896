/* SPDX-License-Identifier: MIT */
/* The second interface's header compiled as C99, C11 and C++11 with every
 * warning an error; each declaration is taken by its address, so a
 * prototype that does not parse, or changes, fails here. */
#include "rovuzozivoze_ext.h"

typedef rvz_status(RVZ_CALL *remote_request_fn)(const rvz_options *, int, const char *, size_t, const char *,
                                                size_t, const char *, size_t, int, int, rvz_outcome *);
typedef rvz_status(RVZ_CALL *test_send_fn)(const rvz_options *, int32_t, int32_t, int32_t, int32_t, rvz_outcome *);

int main(void)
{
    remote_request_fn remote = rvz_remote_request;
    test_send_fn send = rvz_test_send;
    void(RVZ_CALL * init)(rvz_options *) = rvz_options_init;
    rvz_cancel *(RVZ_CALL * make)(void) = rvz_cancel_new;
    void(RVZ_CALL * trigger)(rvz_cancel *) = rvz_cancel_trigger;
    void(RVZ_CALL * reset)(rvz_cancel *) = rvz_cancel_reset;
    void(RVZ_CALL * release)(rvz_cancel *) = rvz_cancel_free;
    const char *(RVZ_CALL * status_name)(rvz_status) = rvz_status_name;
    const char *(RVZ_CALL * step_name)(rvz_step) = rvz_step_name;
    const char *(RVZ_CALL * version)(void) = rvz_version;
    rvz_outcome outcome;
    outcome.status = RVZ_ANSWERED;
    outcome.step = RVZ_STEP_DONE;
    return (remote && send && init && make && trigger && reset && release && status_name && step_name && version &&
            sizeof outcome.message == RVZ_MESSAGE_SIZE && sizeof outcome.address == RVZ_ADDRESS_SIZE)
               ? 0
               : 1;
}
