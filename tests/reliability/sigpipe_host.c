/* SPDX-License-Identifier: MIT */
/* A C host program that leaves SIGPIPE at its default action (which ends
 * the process) and lets a peer reset the connection while a 60 KB request
 * is still being sent. The request must fail with 2 and the program must
 * live to report it. Runs inside the test sandbox; the peer is a child
 * process so that only the library's sends happen in this one. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "host_support.h"
#include "rovuzozivoze.h"

static void sleep_ms(int ms) {
    struct timespec left = {ms / 1000, (long)(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0) {
    }
}

/* Small send buffers in the sandbox's private network, so that the request
 * cannot disappear into the kernel in one call. */
static int limit_send_buffers(void) {
    FILE *f = fopen("/proc/sys/net/ipv4/tcp_wmem", "w");
    if (f == NULL) return -1;
    int ok = fprintf(f, "4096 4096 4096\n") > 0;
    return fclose(f) == 0 && ok ? 0 : -1;
}

static int listen_on(int port) {
    return listen_loopback(port, 4, 1024); /* the peer's window stays tiny */
}

/* The peer: takes the connection, reads nothing, and after a moment resets
 * it, first shutting down its own side when half_close is set (the client
 * then sits in CLOSE_WAIT and its next send fails with EPIPE). */
static void serve_and_reset(int listener, int half_close) {
    int fd = accept(listener, NULL, NULL);
    if (fd < 0) _exit(1);
    sleep_ms(150);
    if (half_close) {
        shutdown(fd, SHUT_WR);
        sleep_ms(100);
    }
    struct linger abort_close = {1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_close, sizeof abort_close);
    close(fd);
    _exit(0);
}

static int reset_during_send(int port, int half_close, const char *text) {
    int listener = listen_on(port);
    if (listener < 0) {
        fprintf(stderr, "cannot listen on port %d\n", port);
        return 1;
    }
    pid_t peer = fork();
    if (peer == 0) serve_and_reset(listener, half_close);
    close(listener);
    int result = ZEPSimRemoteReq(1, text, "127.0.0.1", "", "", 0, 0);
    int status = 0;
    waitpid(peer, &status, 0);
    if (result != 2) {
        fprintf(stderr, "reset during send (half close %d): got %d, want 2\n", half_close, result);
        return 1;
    }
    return 0;
}

int main(void) {
    const char *port_text = getenv("ROVUZOZIVOZE_SERVICE_PORT");
    if (getenv("ROVUZOZIVOZE_SANDBOX") == NULL || port_text == NULL) {
        fprintf(stderr, "run inside the test sandbox (scripts/in-sandbox)\n");
        return 1;
    }
    signal(SIGPIPE, SIG_DFL);
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &pipe_only, NULL);
    if (limit_send_buffers() != 0) {
        fprintf(stderr, "cannot set net.ipv4.tcp_wmem in the sandbox\n");
        return 1;
    }
    static char text[60001];
    memset(text, 'p', sizeof text - 1);
    int failures = reset_during_send(atoi(port_text), 0, text);
    failures += reset_during_send(atoi(port_text), 1, text);
    return failures == 0 ? 0 : 1;
}
