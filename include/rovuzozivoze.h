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

#ifdef __cplusplus
} /* extern "C" */

/* Skeleton exports kept for compatibility with existing host applications. */
class ROVUZOZIVOZE_API CRovuzozivoze {
public:
    /* Starts the socket layer for the calling thread. */
    CRovuzozivoze();
    CRovuzozivoze &operator=(const CRovuzozivoze &other);
};

/* 0 when the library is loaded; the library never reads or writes it. */
extern ROVUZOZIVOZE_API int nRovuzozivoze;

/* Returns 42. */
ROVUZOZIVOZE_API int ROVUZOZIVOZE_CALL fnRovuzozivoze(void);
#endif /* __cplusplus */

#endif /* ROVUZOZIVOZE_H */
