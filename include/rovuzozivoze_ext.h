/* SPDX-License-Identifier: MIT */
/*
 * rovuzozivoze-ext: the second interface to the remote simulation service,
 * for new code. It sends the same frames as the classic functions of
 * rovuzozivoze.h, and adds what those cannot give:
 * - every failure explained: a status, the step where the call ended, the
 *   system's error number, the address tried and one line for a person;
 * - limits the caller sets: a limit for the whole call, for each connect
 *   and for each wait, and the pause after the close;
 * - cancellation from any thread (or a POSIX signal handler);
 * - IPv6: every address of the host is tried in turn, in the resolver's
 *   order, until one accepts; literal addresses ("::1") work.
 *
 * Calling contract:
 * - Blocking, on the calling thread, for one round trip. Any thread, any
 *   number of threads at once. Nothing is printed or logged, no signal is
 *   raised (no SIGPIPE), and no error crosses the interface.
 * - With a limit for the whole call (timeout_ms) or a cancel token, a host
 *   name is resolved by a pool of at most four threads of the library's own,
 *   shared by the process and made once (more look-ups wait in line, each
 *   call still bound by its own limit and token), so that a slow resolver
 *   cannot hold the call past its limit. Such a library is never unloaded
 *   from its process. Literal addresses never use the pool.
 * - POSIX: a thread cancelled (pthread_cancel) while inside a call ends
 *   there, as cancelled, with the call's socket closed and its memory
 *   freed (a name still being resolved by the pool is finished there, and
 *   freed, in the background).
 * - Windows: the waits dispatch no window messages (unlike the classic
 *   functions' connect); call it from a thread that may block.
 * - The classic library and its six exports are not changed by this one.
 */
#ifndef ROVUZOZIVOZE_EXT_H
#define ROVUZOZIVOZE_EXT_H

#include <stddef.h>
#include <stdint.h>

#include "rovuzozivoze_version.h"

/* RVZ_API and RVZ_CALL: how the functions are imported and called. On
 * Windows __cdecl is stated, so that a host compiled with another default
 * (e.g. /Gz) still calls them correctly. */
#if defined(_WIN32)
#  if defined(RVZ_EXT_BUILDING)
#    define RVZ_API
#  else
#    define RVZ_API __declspec(dllimport)
#  endif
#  define RVZ_CALL __cdecl
#elif defined(RVZ_EXT_BUILDING)
#  define RVZ_API __attribute__((visibility("default")))
#  define RVZ_CALL
#else
#  define RVZ_API
#  define RVZ_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* How a call ended. Only RVZ_ANSWERED means the service answered. */
typedef enum rvz_status {
    RVZ_ANSWERED = 0,     /* the service answered; `value` holds its answer */
    RVZ_BAD_ARGUMENT = 1, /* an argument or option out of range; nothing sent */
    RVZ_NO_SERVICE = 2,   /* port 0 and no "KAVONDREX"/tcp services entry */
    RVZ_UNRESOLVED = 3,   /* the host name does not resolve (for `family`) */
    RVZ_REFUSED = 4,      /* every address tried refused the connection */
    RVZ_UNREACHABLE = 5,  /* no route to the host or its network */
    RVZ_TIMED_OUT = 6,    /* a limit ran out (connect, a wait, or the call) */
    RVZ_CANCELLED = 7,    /* the cancel token was triggered */
    RVZ_CLOSED = 8,       /* the peer closed or reset before the reply was complete */
    RVZ_BAD_REPLY = 9,    /* a reply of the wrong type or body length */
    RVZ_SYSTEM = 10       /* any other failure of the platform (see system_error) */
} rvz_status;

/* Where a call ended: the step that failed, or RVZ_STEP_DONE. */
typedef enum rvz_step {
    RVZ_STEP_ARGUMENTS = 0, /* checking the arguments and options */
    RVZ_STEP_SERVICE = 1,   /* the services-database look-up of the port */
    RVZ_STEP_RESOLVE = 2,   /* resolving the host */
    RVZ_STEP_SOCKET = 3,    /* creating the socket */
    RVZ_STEP_CONNECT = 4,   /* connecting */
    RVZ_STEP_SEND = 5,      /* sending the request */
    RVZ_STEP_RECEIVE = 6,   /* receiving and checking the reply */
    RVZ_STEP_DONE = 7       /* the service answered */
} rvz_step;

/* Address families the host may resolve to. */
#define RVZ_FAMILY_ANY 0  /* IPv6 and IPv4, in the resolver's order */
#define RVZ_FAMILY_IPV4 4
#define RVZ_FAMILY_IPV6 6

/* A cancel token: triggered once from any thread, it ends every call that
 * uses it (a call that starts with it triggered sends nothing).
 * A token belongs to the process that made it. After fork() the child must
 * not pass its parent's tokens to calls; trigger and reset do nothing to
 * them there, so a child can neither cancel its parent's calls nor clear
 * its parent's token. The child may free them, and makes its own with
 * rvz_cancel_new. */
typedef struct rvz_cancel rvz_cancel;

/* Options of one call. Fill with rvz_options_init, then change fields. */
typedef struct rvz_options {
    size_t size;                 /* set by rvz_options_init; lets the struct grow */
    const char *host;            /* NULL or "": "localhost"; a name, IPv4 or IPv6 literal */
    unsigned int port;           /* 0: the "KAVONDREX"/tcp services entry; else used directly (1..65535) */
    int family;                  /* RVZ_FAMILY_ANY (default), RVZ_FAMILY_IPV4, RVZ_FAMILY_IPV6 */
    uint32_t timeout_ms;         /* the whole call, pause included; 0: no limit of its own */
    uint32_t connect_timeout_ms; /* each address tried; 0: the system's */
    uint32_t io_timeout_ms;      /* each wait to send and for each piece of the reply; 0: none; default 300000 */
    uint32_t close_pause_ms;     /* the pause after the close; default 100 */
    rvz_cancel *cancel;          /* NULL, or a token from rvz_cancel_new */
} rvz_options;

#define RVZ_ADDRESS_SIZE 64
#define RVZ_MESSAGE_SIZE 256

/* What a call found out. Filled on every return when given. */
typedef struct rvz_outcome {
    rvz_status status;
    rvz_step step;               /* where the call ended */
    int32_t value;               /* the answer (RVZ_ANSWERED; also the value of a reply of the wrong type) */
    uint32_t reply_type;         /* the reply's frame type; 0 without a reply */
    int system_error;            /* errno, or the Windows Sockets code; 0 if none */
    int classic_result;          /* what ZEPSimRemoteReq / ZEPMultsTestSendWin return for the same exchange */
    uint32_t elapsed_ms;         /* the time the call took */
    char address[RVZ_ADDRESS_SIZE]; /* "127.0.0.1:47001", "[::1]:47001", "[fe80::1%lo]:47001": connected to,
                                       or the one whose failure is reported; "" if none */
    char message[RVZ_MESSAGE_SIZE]; /* one line for a person, e.g.
                                       "connect to 127.0.0.1:47001: refused (ECONNREFUSED)" */
} rvz_outcome;

/* Sets every field to its default: size, no host, port 0, RVZ_FAMILY_ANY,
 * no call limit, the system's connect limit, 300000 ms per wait, a 100 ms
 * pause, no cancel token. */
RVZ_API void RVZ_CALL rvz_options_init(rvz_options *options);

/* A new, untriggered token; NULL when out of memory or descriptors. */
RVZ_API rvz_cancel *RVZ_CALL rvz_cancel_new(void);
/* Triggers the token: calls waiting on it return RVZ_CANCELLED within 50 ms,
 * with their socket closed. Any thread; async-signal-safe on POSIX. NULL is
 * ignored. */
RVZ_API void RVZ_CALL rvz_cancel_trigger(rvz_cancel *cancel);
/* Makes the token untriggered again. Only while no call uses it. A trigger
 * racing it leaves the token either triggered or untriggered, as if one
 * had come after the other. */
RVZ_API void RVZ_CALL rvz_cancel_reset(rvz_cancel *cancel);
/* Releases the token. Only once no call uses it; NULL is ignored. */
RVZ_API void RVZ_CALL rvz_cancel_free(rvz_cancel *cancel);

/*
 * One remote request: selector 1..8, three texts as counted bytes (zero
 * bytes allowed; NULL with length 0 is the empty text), byte1 and byte2
 * 0..255. Anything else, or texts too long for one frame, is
 * RVZ_BAD_ARGUMENT with nothing sent. `options` NULL: the defaults. `out`
 * may be NULL. RVZ_ANSWERED only for a reply of the request's type.
 */
RVZ_API rvz_status RVZ_CALL rvz_remote_request(const rvz_options *options, int selector,
                                               const char *text1, size_t text1_len,
                                               const char *text2, size_t text2_len,
                                               const char *text3, size_t text3_len,
                                               int byte1, int byte2, rvz_outcome *out);

/* One test-send of four values. RVZ_ANSWERED with the service's value in
 * `out->value` (0: accepted). */
RVZ_API rvz_status RVZ_CALL rvz_test_send(const rvz_options *options, int32_t v1, int32_t v2,
                                          int32_t v3, int32_t v4, rvz_outcome *out);

/* Static names, e.g. "refused", "connect"; "unknown" for other values. */
RVZ_API const char *RVZ_CALL rvz_status_name(rvz_status status);
RVZ_API const char *RVZ_CALL rvz_step_name(rvz_step step);
/* The loaded library's version, e.g. "1.1.0". */
RVZ_API const char *RVZ_CALL rvz_version(void);

/* For tools that explain outcomes. The symbolic name of a system error as
 * outcome.system_error gives it ("ECONNREFUSED", "WSAECONNREFUSED"), or ""
 * for a number without one. */
RVZ_API const char *RVZ_CALL rvz_error_name(int system_error);
/* The port of the "KAVONDREX"/tcp services entry, as a request with port 0
 * looks it up: RVZ_ANSWERED with *port set (0 when the entry says 0),
 * RVZ_NO_SERVICE without such an entry, RVZ_SYSTEM when the database could
 * not be read (*system_error, when not NULL, says why). */
RVZ_API rvz_status RVZ_CALL rvz_service_port(unsigned int *port, int *system_error);

/*
 * Many requests in flight on one thread: the event-loop interface.
 *
 * A handle holds any number of requests at once. Each request is the same
 * exchange as rvz_remote_request or rvz_test_send, with the same options
 * and the same outcome, but no call waits: the caller's loop watches
 * rvz_multi_fd (readable whenever there is work) for at most
 * rvz_multi_timeout_ms, then calls rvz_multi_perform, and takes finished
 * requests with rvz_multi_next. A caller without a loop of its own calls
 * rvz_multi_wait instead. A request's outcome is ready after its pause, as
 * the blocking call returns after it; the pause holds no thread and no
 * other request.
 *
 * A handle is used by one thread at a time; different handles on different
 * threads at once. A cancel token may be shared by requests of several
 * handles and threads; triggered from any thread, it wakes every handle
 * with a request that uses it. Host names are resolved by the process's
 * pool of look-up threads; literal addresses never touch it.
 */
typedef struct rvz_multi rvz_multi;

/* A new handle with no requests; NULL when out of memory or descriptors. */
RVZ_API rvz_multi *RVZ_CALL rvz_multi_new(void);
/* Ends every request still running (sockets closed, no outcomes, nothing
 * left behind) and releases the handle. NULL is ignored. */
RVZ_API void RVZ_CALL rvz_multi_free(rvz_multi *multi);

/* Start a request; the texts and the options' host are copied. 0 at once,
 * -1 only for a NULL handle or no memory. Every started request, bad
 * arguments included, ends with exactly one outcome, given back with
 * `user`. */
RVZ_API int RVZ_CALL rvz_multi_remote_request(rvz_multi *multi, const rvz_options *options, int selector,
                                              const char *text1, size_t text1_len,
                                              const char *text2, size_t text2_len,
                                              const char *text3, size_t text3_len,
                                              int byte1, int byte2, void *user);
RVZ_API int RVZ_CALL rvz_multi_test_send(rvz_multi *multi, const rvz_options *options, int32_t v1, int32_t v2,
                                         int32_t v3, int32_t v4, void *user);

/* Cancels every request of the handle started with `user` that has not
 * ended, as a triggered token would: each ends RVZ_CANCELLED at its step,
 * its socket closed, and gives its outcome (a request that has ended keeps
 * its own). The number of requests cancelled; 0 for a NULL handle. For a
 * caller that cancels requests one by one without a token for each. */
RVZ_API int RVZ_CALL rvz_multi_cancel(rvz_multi *multi, void *user);
/* A descriptor that is readable whenever there is work for
 * rvz_multi_perform (POSIX); -1 on Windows, where rvz_multi_wait serves.
 * It belongs to the handle: do not read it or close it. */
RVZ_API int RVZ_CALL rvz_multi_fd(const rvz_multi *multi);
/* The longest the caller may wait before the next rvz_multi_perform, in
 * milliseconds; -1: no timer (wait for the descriptor alone). */
RVZ_API int RVZ_CALL rvz_multi_timeout_ms(const rvz_multi *multi);
/* Does all the work that is due; never blocks. */
RVZ_API void RVZ_CALL rvz_multi_perform(rvz_multi *multi);
/* Waits up to `timeout_ms` (-1: until there is work), then performs; the
 * number of outcomes ready for rvz_multi_next. */
RVZ_API int RVZ_CALL rvz_multi_wait(rvz_multi *multi, int timeout_ms);
/* 1, with one finished request's outcome in `out` and its `user` (either
 * may be NULL), or 0 when none is ready. */
RVZ_API int RVZ_CALL rvz_multi_next(rvz_multi *multi, rvz_outcome *out, void **user);
/* Requests started and not yet taken by rvz_multi_next. */
RVZ_API size_t RVZ_CALL rvz_multi_running(const rvz_multi *multi);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ROVUZOZIVOZE_EXT_H */
