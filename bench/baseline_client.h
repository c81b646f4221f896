/* SPDX-License-Identifier: MIT */
/* The yardstick for the library's request cost: the fewest steps one remote
 * request can take, written straight on the socket interface in plain C. */
#ifndef BENCH_BASELINE_CLIENT_H
#define BENCH_BASELINE_CLIENT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Same arguments and, on the paths the benchmarks take, the same results as
 * ZEPSimRemoteReq: the reply's value, -1 for a bad selector, 8 without the
 * services entry, 2 for any other failure. Takes the same two 100 ms pauses. */
int BaselineRemoteReq(int selector, const char *text1, const char *host,
                      const char *text2, const char *text3, int byte1,
                      int byte2);

#ifdef __cplusplus
}
#endif

#endif
