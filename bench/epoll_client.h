/* SPDX-License-Identifier: MIT */
/* The yardstick for the event-loop interface: many test-sends in flight on
 * one thread, written straight on epoll in plain C with nothing in between. */
#ifndef BENCH_EPOLL_CLIENT_H
#define BENCH_EPOLL_CLIENT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Called on the client's thread as each request ends, after its pause;
 * `answered` is 1 for the peer's answer. Nonzero: start another in its
 * place. */
typedef int (*epoll_client_ended)(void *context, int answered);

/* Keeps `in_flight` test-sends to the IPv4 literal `address`:`port` going,
 * the first ones started evenly over `ramp_ms`, each pausing `pause_ms`
 * after its close, until `ended` wants no more and the last has ended.
 * 0 when done, -1 when the client could not be set up. */
int EpollClientRun(const char *address, unsigned port, int in_flight, int ramp_ms, int pause_ms,
                   epoll_client_ended ended, void *context);

#ifdef __cplusplus
}
#endif

#endif
