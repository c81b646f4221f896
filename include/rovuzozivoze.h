/* SPDX-License-Identifier: MIT */
/*
 * rovuzozivoze: client library for the remote simulation service.
 *
 * Each request function performs one complete round trip on the calling
 * thread (connect, send one frame, wait for one 10-byte reply, close) and
 * returns a result code. Functions may be called from any thread.
 */
#ifndef ROVUZOZIVOZE_H
#define ROVUZOZIVOZE_H

/*
 * Calling contract (both request functions):
 * - Blocking. A call returns when its round trip is over: at least 200 ms
 *   for a successful call (each of its two closes pauses 100 ms), up to
 *   300 s for each wait for the socket (before sending, and for each piece
 *   of the reply), and the connect has no limit of its own beyond the
 *   system's. Do not call from a thread that must stay responsive (a user
 *   interface or event loop thread); give the request a thread of its own.
 * - Any thread, any number of threads at once. The library starts its
 *   socket layer once, safely, on the first request; it creates no threads.
 * - POSIX: a thread cancelled (pthread_cancel) while inside a request ends
 *   there, as cancelled, with the request's socket closed and its memory
 *   freed. The last pause is not a cancellation point: a cancel that comes
 *   during it is acted upon at the thread's next cancellation point after
 *   the call.
 * - IPv4 only: the host is a dotted IPv4 address or a name resolved to its
 *   first IPv4 address. The port comes from the services database entry
 *   "KAVONDREX"/tcp (or "kavondrex"/tcp).
 * - No signal is raised (no SIGPIPE), nothing is logged or printed, and no
 *   error crosses the interface: every failure is a result code.
 * - Texts are bytes: sent exactly as passed, up to their terminating zero,
 *   in whatever encoding the caller uses; never converted. The library
 *   copies them at entry and keeps no pointer after the call.
 * - Null host: ZEPSimRemoteReq treats NULL like "" (the default host,
 *   "localhost"); ZEPMultsTestSendWin refuses NULL and returns -1 at once.
 * - Argument order of ZEPSimRemoteReq: the host is the third argument,
 *   between text1 and text2.
 * - The C++ section at the end (CRovuzozivoze, fnRovuzozivoze,
 *   nRovuzozivoze) only keeps existing host applications linking; it does
 *   no protocol work and new code has no use for it.
 */

#include "rovuzozivoze_version.h"

/* Results of ZEPSimRemoteReq; any other value is the service's answer. A
 * service answer of -1, 2 or 8 cannot be told from these. */
#define ZEP_SIM_BAD_SELECTOR (-1) /* selector outside 1..8; nothing sent */
#define ZEP_SIM_FAILED 2          /* network, protocol or reply failure */
#define ZEP_SIM_NO_SERVICE 8      /* no "KAVONDREX"/tcp services entry */

/* Results of ZEPMultsTestSendWin. */
#define ZEP_MULTS_ACCEPTED 0    /* the service accepted the four values */
#define ZEP_MULTS_FAILED (-1)   /* anything else */

/* ROVUZOZIVOZE_INLINE: "static inline" in every C and C++ dialect the
 * header supports, C89 included (where GCC and Clang spell it __inline__). */
#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L)
#  define ROVUZOZIVOZE_INLINE static inline
#elif defined(__GNUC__)
#  define ROVUZOZIVOZE_INLINE static __inline__
#elif defined(_MSC_VER)
#  define ROVUZOZIVOZE_INLINE static __inline
#else
#  define ROVUZOZIVOZE_INLINE static
#endif

/*
 * ROVUZOZIVOZE_CALL: the calling convention of the request functions and
 * fnRovuzozivoze, stated so that a host compiled with another default
 * (e.g. /Gz) still calls them correctly. The class's members use the
 * compiler's member convention (__thiscall on 32-bit Windows).
 *
 * On Windows the DLL's export table comes from its module-definition file
 * alone (the names Microsoft's compiler gives the interface), so nothing is
 * dllexport-ed while it is built.
 */
#if defined(_WIN32)
#  if defined(ROVUZOZIVOZE_BUILDING)
#    define ROVUZOZIVOZE_API
#  else
#    define ROVUZOZIVOZE_API __declspec(dllimport)
#  endif
#  define ROVUZOZIVOZE_CALL __cdecl
#elif defined(ROVUZOZIVOZE_BUILDING)
#  define ROVUZOZIVOZE_API __attribute__((visibility("default")))
#  define ROVUZOZIVOZE_CALL
#else
#  define ROVUZOZIVOZE_API
#  define ROVUZOZIVOZE_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Sends a remote request (selector 1..8, three texts, two byte values) to the
 * service on `host` (NULL or "" selects the default host, "localhost").
 * Null texts count as empty. Only the low 8 bits of byte1 and byte2 are sent.
 *
 * Returns the service's 32-bit answer, or
 *   -1  the selector is outside 1..8 (nothing is sent),
 *    8  the "KAVONDREX"/tcp entry is missing from the services database,
 *    2  any other failure (network, protocol, a reply of another type,
 *       or texts too long for one frame).
 * An answer of -1, 2 or 8 cannot be told from these failure codes.
 */
ROVUZOZIVOZE_API int ROVUZOZIVOZE_CALL ZEPSimRemoteReq(int selector, const char *text1,
                                                       const char *host, const char *text2,
                                                       const char *text3, int byte1, int byte2);

/*
 * Sends a test-send request carrying four integers to `host` ("" selects the
 * default host). Returns 0 when the service accepted it, -1 otherwise
 * (including a NULL host and a missing services entry).
 */
ROVUZOZIVOZE_API int ROVUZOZIVOZE_CALL ZEPMultsTestSendWin(const char *host, int value1,
                                                           int value2, int value3, int value4);

/*
 * A short English text for a result of ZEPSimRemoteReq, for logs: one of the
 * three failure codes, or "the service's answer" for any other value. The
 * text is a static string; it is never NULL. Compiled into the caller (it is
 * not a library export).
 */
ROVUZOZIVOZE_INLINE const char *ZEPSimResultText(int result)
{
    switch (result) {
    case ZEP_SIM_BAD_SELECTOR:
        return "selector outside 1..8, nothing sent (or the service answered -1)";
    case ZEP_SIM_FAILED:
        return "request failed: network, protocol or reply (or the service answered 2)";
    case ZEP_SIM_NO_SERVICE:
        return "no KAVONDREX/tcp services entry (or the service answered 8)";
    default:
        return "the service's answer";
    }
}

/* The same for a result of ZEPMultsTestSendWin. */
ROVUZOZIVOZE_INLINE const char *ZEPMultsResultText(int result)
{
    return result == ZEP_MULTS_ACCEPTED
               ? "accepted by the service"
               : "not accepted: refused, or the request failed";
}

#ifdef __cplusplus
} /* extern "C" */

/* Skeleton exports kept for compatibility with existing host applications. */
class ROVUZOZIVOZE_API CRovuzozivoze {
public:
    /* Starts the socket layer for the whole process, as a request does. */
    CRovuzozivoze();
    CRovuzozivoze &operator=(const CRovuzozivoze &other);
};

/* 0 when the library is loaded; the library never reads or writes it. */
extern ROVUZOZIVOZE_API int nRovuzozivoze;

/* Returns 42. */
ROVUZOZIVOZE_API int ROVUZOZIVOZE_CALL fnRovuzozivoze(void);
#endif /* __cplusplus */

#endif /* ROVUZOZIVOZE_H */
