/* SPDX-License-Identifier: MIT */
/* A host program that cancels (pthread_cancel) a thread while it is inside
 * one request, in a step a scripted peer holds it in, and checks that the
 * process lives on, the thread ends as cancelled and the call has left no
 * descriptor open (and, in the AddressSanitizer build, no memory: the leak
 * check at exit).
 *
 *   thread_cancel_host classic|ext connect|send|receive|pause|resolve
 *
 * classic: ZEPSimRemoteReq (send) or ZEPMultsTestSendWin; ext: the same
 * through rvz_remote_request / rvz_test_send; resolve is ext only (a name
 * resolved under a call limit). The peer is a child process made before
 * any thread, so that every descriptor this process opens during the call
 * is the library's. Runs inside the test sandbox; a hang ends the host
 * (SIGALRM). */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "host_support.h"
#include "rovuzozivoze.h"
#include "rovuzozivoze_ext.h"

#if defined(__SANITIZE_ADDRESS__)
/* GCC 12's AddressSanitizer does not see a forced unwind go by, so the
 * redzones of the frames it unwound stay poisoned; at the next landing pad
 * it unpoisons the stack, but first checks the result its own sigaltstack
 * call writes below that frame, and reports it (a false report that later
 * runtimes no longer make). This program's sigaltstack, which that call
 * binds to, is the plain system call. */
int sigaltstack(const stack_t *stack, stack_t *old) { return (int)syscall(SYS_sigaltstack, stack, old); }
#endif

enum step { CONNECT, SEND, RECEIVE, PAUSE, RESOLVE };
static const char *const step_names[] = {"connect", "send", "receive", "pause", "resolve"};

static int g_ext;
static enum step g_step;
static int g_port;
static int g_returned; /* set by the calling thread once the call has returned */
static char g_text[60001];

static int g_sign[2];    /* peer -> host: 'r' ready, 's' the call is in the step */
static int g_command[2]; /* host -> peer: answer the held name queries */

static void sleep_ms(int ms) {
    struct timespec left = {ms / 1000, (long)(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0) {
    }
}

static int write_file(const char *path, const char *text) {
    FILE *f = fopen(path, "w");
    if (f == NULL) return -1;
    int ok = fputs(text, f) >= 0;
    return fclose(f) == 0 && ok ? 0 : -1;
}

/* Replaces `target` for this sandbox with a file holding `text`. */
static int bind_text(const char *target, const char *text) {
    char path[] = "/tmp/thread-cancel-host.XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return -1;
    close(fd);
    int rc = write_file(path, text) == 0 && mount(path, target, NULL, MS_BIND, NULL) == 0 ? 0 : -1;
    unlink(path); /* the mount keeps it */
    return rc;
}

/* ---- the peer (child process) ---- */

static void tell(char c) {
    if (write(g_sign[1], &c, 1) != 1) _exit(1);
}

static void hold_forever(void) {
    for (;;) pause();
}

static int read_exact(int fd, unsigned char *buffer, size_t size) {
    size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, buffer + got, size - got);
        if (n <= 0) return -1;
        got += (size_t)n;
    }
    return 0;
}

static int listen_on(int backlog, int small_window) {
    const int fd = listen_loopback(g_port, backlog, small_window ? 1024 : 0);
    if (fd < 0) _exit(1);
    return fd;
}

/* Takes the request (header, then the body it announces) and returns its type. */
static unsigned char read_request(int fd) {
    unsigned char header[6];
    static unsigned char body[65536];
    if (read_exact(fd, header, sizeof header) != 0) _exit(1);
    if (read_exact(fd, body, (size_t)(header[4] << 8 | header[5])) != 0) _exit(1);
    return header[3];
}

/* Answers a name query with "no such name", question included, nothing else. */
static void refuse_name(int udp, const unsigned char *query, size_t size, const struct sockaddr_in *from) {
    unsigned char reply[512];
    size_t end = 12;
    if (size < 12 || size > sizeof reply) return;
    while (end < size && query[end] != 0) end += (size_t)query[end] + 1;
    end += 1 + 4; /* the name's last byte, type and class */
    if (end > size) return;
    memcpy(reply, query, end);
    reply[2] = (unsigned char)(0x80 | (query[2] & 0x01)); /* a response, recursion desired as asked */
    reply[3] = 0x83;                                       /* recursion available, NXDOMAIN */
    memset(reply + 6, 0, 6);                               /* no answer, authority or additional records */
    sendto(udp, reply, end, 0, (const struct sockaddr *)from, sizeof *from);
}

/* A name server on 127.0.0.1:53 that holds every query until told, then
 * says the name does not exist. */
static void serve_names(void) {
    int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(53);
    if (bind(udp, (struct sockaddr *)&a, sizeof a) != 0) _exit(1);
    tell('r');
    static unsigned char held[16][512];
    static size_t sizes[16];
    static struct sockaddr_in from[16];
    int count = 0, answering = 0;
    for (;;) {
        struct pollfd entries[2] = {{udp, POLLIN, 0}, {g_command[0], POLLIN, 0}};
        if (poll(entries, 2, -1) < 0) continue;
        if ((entries[1].revents & POLLHUP) != 0) _exit(0); /* the host has gone */
        if (entries[1].revents != 0 && !answering) {
            answering = 1;
            for (int i = 0; i < count; ++i) refuse_name(udp, held[i], sizes[i], &from[i]);
        }
        if (entries[0].revents != 0) {
            unsigned char query[512];
            struct sockaddr_in source;
            socklen_t length = sizeof source;
            ssize_t n = recvfrom(udp, query, sizeof query, 0, (struct sockaddr *)&source, &length);
            if (n <= 0) continue;
            if (answering) {
                refuse_name(udp, query, (size_t)n, &source);
            } else if (count < 16) {
                memcpy(held[count], query, (size_t)n);
                sizes[count] = (size_t)n;
                from[count] = source;
                if (count++ == 0) tell('s');
            }
        }
    }
}

static void serve(void) {
    int listener, connection;
    switch (g_step) {
    case CONNECT: {
        /* A backlog of 0 holds one connection; this one fills it, so the
         * kernel drops the call's SYN and its connect waits. */
        listener = listen_on(0, 0);
        int occupier = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in a;
        memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons((unsigned short)g_port);
        if (connect(occupier, (struct sockaddr *)&a, sizeof a) != 0) _exit(1);
        tell('r');
        hold_forever();
        break;
    }
    case SEND: {
        /* Never reads, with a tiny window: the 60 KB request cannot all go. */
        listener = listen_on(4, 1);
        tell('r');
        connection = accept(listener, NULL, NULL);
        struct pollfd arrived = {connection, POLLIN, 0};
        while (poll(&arrived, 1, -1) <= 0) {
        }
        tell('s');
        hold_forever();
        break;
    }
    case RECEIVE:
        listener = listen_on(4, 0);
        tell('r');
        connection = accept(listener, NULL, NULL);
        read_request(connection);
        tell('s'); /* and never answers */
        hold_forever();
        break;
    case PAUSE: {
        listener = listen_on(4, 0);
        tell('r');
        connection = accept(listener, NULL, NULL);
        unsigned char reply[10] = {0, 0, 0, 0, 0, 4, 0, 0, 0, 0};
        reply[3] = read_request(connection);
        if (write(connection, reply, sizeof reply) != (ssize_t)sizeof reply) _exit(1);
        /* The client's close shows as the end of the stream: it is pausing now. */
        unsigned char rest;
        while (read(connection, &rest, 1) > 0) {
        }
        tell('s');
        hold_forever();
        break;
    }
    case RESOLVE: serve_names(); break;
    }
    _exit(1);
}

/* ---- the host ---- */

static void *call(void *unused) {
    (void)unused;
    if (!g_ext) {
        if (g_step == SEND) {
            ZEPSimRemoteReq(1, g_text, "127.0.0.1", "", "", 0, 0);
        } else {
            ZEPMultsTestSendWin("127.0.0.1", 1, 2, 3, 4);
        }
    } else {
        rvz_options options;
        rvz_options_init(&options);
        options.host = "127.0.0.1";
        options.port = (unsigned int)g_port;
        options.io_timeout_ms = 0; /* only the cancel ends a wait */
        if (g_step == PAUSE) options.close_pause_ms = 600000;
        if (g_step == RESOLVE) {
            options.host = "held.sandbox.test";
            options.timeout_ms = 600000; /* a limit: the name is resolved on a thread of the library's */
        }
        rvz_outcome outcome;
        if (g_step == SEND) {
            rvz_remote_request(&options, 1, g_text, sizeof g_text - 1, NULL, 0, NULL, 0, 0, 0, &outcome);
        } else {
            rvz_test_send(&options, 1, 2, 3, 4, &outcome);
        }
    }
    __atomic_store_n(&g_returned, 1, __ATOMIC_SEQ_CST);
    /* A cancel that the call held back (its last pause) is acted upon here. */
    hold_forever();
    return NULL;
}

/* Whether a socket of this network namespace is in SYN_SENT towards the
 * peer's port: the call's connect is waiting. */
static int connect_waiting(void) {
    FILE *f = fopen("/proc/self/net/tcp", "r");
    if (f == NULL) return 0;
    char line[512];
    int found = 0;
    if (fgets(line, sizeof line, f) == NULL) line[0] = '\0'; /* the heading */
    while (!found && fgets(line, sizeof line, f) != NULL) {
        unsigned int remote_port = 0, state = 0;
        if (sscanf(line, " %*d: %*x:%*x %*x:%x %x", &remote_port, &state) == 2) {
            found = remote_port == (unsigned int)g_port && state == 0x02;
        }
    }
    fclose(f);
    return found;
}

static void *nothing(void *unused) { return unused; }

static int await(char expected) {
    char c = 0;
    return read(g_sign[0], &c, 1) == 1 && c == expected ? 0 : -1;
}

int main(int argc, char **argv) {
    const char *port_text = getenv("ROVUZOZIVOZE_SERVICE_PORT");
    if (getenv("ROVUZOZIVOZE_SANDBOX") == NULL || port_text == NULL) {
        fprintf(stderr, "run inside the test sandbox (scripts/in-sandbox)\n");
        return 1;
    }
    int step = -1;
    for (int i = 0; argc == 3 && i < 5; ++i) {
        if (strcmp(argv[2], step_names[i]) == 0) step = i;
    }
    if (argc != 3 || (strcmp(argv[1], "classic") != 0 && strcmp(argv[1], "ext") != 0) || step < 0 ||
        (step == RESOLVE && strcmp(argv[1], "ext") != 0)) {
        fprintf(stderr, "usage: thread_cancel_host classic|ext connect|send|receive|pause|resolve (resolve: ext)\n");
        return 2;
    }
    g_ext = strcmp(argv[1], "ext") == 0;
    g_step = (enum step)step;
    g_port = atoi(port_text);
    memset(g_text, 't', sizeof g_text - 1);
    alarm(60);

    /* Small send buffers, so that the request cannot vanish into the kernel. */
    if (g_step == SEND && write_file("/proc/sys/net/ipv4/tcp_wmem", "4096 4096 4096\n") != 0) {
        fprintf(stderr, "cannot set net.ipv4.tcp_wmem in the sandbox\n");
        return 1;
    }
    /* Names other than the hosts file's go to the peer's name server. */
    if (g_step == RESOLVE && (bind_text("/etc/resolv.conf", "nameserver 127.0.0.1\noptions attempts:1 timeout:30\n") != 0 ||
                              bind_text("/etc/nsswitch.conf", "hosts: files dns\n") != 0)) {
        fprintf(stderr, "cannot replace the resolver's configuration in the sandbox\n");
        return 1;
    }
    if (pipe2(g_sign, O_CLOEXEC) != 0 || pipe2(g_command, O_CLOEXEC) != 0) return 1;
    pid_t peer = fork();
    if (peer == 0) {
        /* A host that aborts must not leave its peer behind. */
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(g_sign[0]);
        close(g_command[1]);
        serve();
    }
    close(g_sign[1]);
    close(g_command[0]);
    if (peer < 0 || await('r') != 0) {
        fprintf(stderr, "the peer did not start\n");
        return 1;
    }

    /* A first thread comes and goes before the count: a sanitizer's runtime
     * starts its own thread with the process's first. */
    pthread_t first;
    if (pthread_create(&first, NULL, nothing, NULL) != 0 || pthread_join(first, NULL) != 0) return 1;
    const int fds_before = open_descriptors();
    pthread_t caller;
    if (pthread_create(&caller, NULL, call, NULL) != 0) return 1;
    if (g_step == CONNECT) {
        while (!connect_waiting()) sleep_ms(1);
    } else if (await('s') != 0) {
        fprintf(stderr, "the peer did not see the call reach the %s step\n", step_names[g_step]);
        return 1;
    }
    pthread_cancel(caller);
    void *ended = NULL;
    pthread_join(caller, &ended);
    if (g_step == RESOLVE) {
        /* The look-up goes on on the resolver pool's thread, which stays:
         * let it end, and give its own descriptor (the query's socket) up
         * to ten seconds to go, before counting descriptors. */
        if (write(g_command[1], "a", 1) != 1) return 1;
        for (int waited = 0; waited < 10000 && open_descriptors() > fds_before; ++waited) sleep_ms(1);
    }
    const int fds_after = open_descriptors();
    kill(peer, SIGKILL);
    waitpid(peer, NULL, 0);

    const int returned = __atomic_load_n(&g_returned, __ATOMIC_SEQ_CST);
    printf("%s %s: cancelled=%d returned=%d fds_before=%d fds_after=%d\n", argv[1], step_names[g_step],
           ended == PTHREAD_CANCELED, returned, fds_before, fds_after);
    int failures = 0;
    if (ended != PTHREAD_CANCELED) {
        fprintf(stderr, "the thread did not end as cancelled\n");
        ++failures;
    }
    /* The classic request's last pause holds the cancel back (it runs in a
     * destructor): that call may return first. Every other step waits on
     * its peer, which never lets it end by itself. */
    if (returned && !(g_step == PAUSE && !g_ext)) {
        fprintf(stderr, "the call returned instead of being cancelled in the %s step\n", step_names[g_step]);
        ++failures;
    }
    if (fds_after != fds_before) {
        fprintf(stderr, "the cancelled call left %d descriptor(s) open\n", fds_after - fds_before);
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}
