/* SPDX-License-Identifier: MIT */
/*
 * request: one remote request and one test-send through librovuzozivoze.
 *
 *   request [HOST]     HOST defaults to "" (the library's default, localhost)
 *
 * Build it with CMake (see CMakeLists.txt here) or in one line:
 *   cc -std=c99 request.c $(pkg-config --cflags --libs rovuzozivoze) -o request
 *
 * Each call blocks until its round trip is over (at least 200 ms, and up to
 * 300 s per wait when the service is slow), so a real application makes them
 * on a thread that may wait.
 */
#include <stdio.h>

#include <rovuzozivoze.h>

int main(int argc, char **argv)
{
    const char *host = argc > 1 ? argv[1] : "";
    int answer;
    int accepted;

    printf("rovuzozivoze %s\n", ROVUZOZIVOZE_VERSION_STRING);

    /* Selector 3 (1..8), the texts "ab", "" and "xyz" (bytes, sent as they
     * are), and two byte values: only the low 8 bits of 257 go out. The host
     * is the third argument. */
    answer = ZEPSimRemoteReq(3, "ab", host, "", "xyz", 257, 7);
    printf("remote request: %d (%s)\n", answer, ZEPSimResultText(answer));

    /* Four integers, sent unchanged; 0 means the service accepted them. */
    accepted = ZEPMultsTestSendWin(host, 1, 2, 3, -1);
    printf("test-send: %d (%s)\n", accepted, ZEPMultsResultText(accepted));

    /* -1, 2 and 8 are failure codes (a service may answer them too). */
    if (answer == ZEP_SIM_BAD_SELECTOR || answer == ZEP_SIM_FAILED || answer == ZEP_SIM_NO_SERVICE) return 1;
    return accepted == ZEP_MULTS_ACCEPTED ? 0 : 1;
}
