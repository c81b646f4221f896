/* SPDX-License-Identifier: MIT */
/* The service stand-in the benchmarks talk to: answers every frame the moment
 * it is complete, so that a client's time is all its own.
 *
 *   bench_peer PORT THREADS
 *
 * Listens on 127.0.0.1:PORT with THREADS event loops (one SO_REUSEPORT
 * listener each), writes "ready\n" to stdout once all listen, and serves until
 * killed. A type-1 frame whose text fields add up is answered with type 1 and
 * the FNV-1a hash of its body, so that two clients sending the same request
 * get the same value and a malformed frame cannot pass; a type-2 frame with a
 * 16-byte body gets type 2, value 0; anything else gets type 0xFFFFFFFF.
 * The reply goes out with the peer's FIN in one segment (see answer), so the
 * peer always closes first: TIME_WAIT stays on its side (`ss -tan state
 * time-wait` during a concurrency run lists only the peer's port) and the
 * clients' ephemeral ports are free again at once. */
#define _GNU_SOURCE
#include <errno.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

enum { HEADER = 6, MAX_EVENTS = 256 };

struct connection {
    int fd;
    size_t have;          /* bytes of header + body received so far */
    size_t want;          /* HEADER until the header is in, then HEADER + body */
    unsigned char *frame; /* HEADER + body bytes once the length is known */
    unsigned char header[HEADER];
};

static int listen_port;

static void die(const char *what) {
    perror(what);
    exit(1);
}

static uint32_t get32(const unsigned char *at) {
    return (uint32_t)at[0] << 24 | (uint32_t)at[1] << 16 | (uint32_t)at[2] << 8 | at[3];
}

static uint32_t fnv1a(const unsigned char *data, size_t size) {
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
    return hash;
}

/* 1 when a type-1 body is selector, three text fields and two bytes. */
static int remote_request_well_formed(const unsigned char *body, size_t size) {
    size_t at = 4;
    for (int field = 0; field < 3; ++field) {
        if (at + 2 > size) return 0;
        at += 2 + ((size_t)body[at] << 8 | body[at + 1]);
    }
    return at + 2 == size;
}

static void answer(struct connection *c) {
    const unsigned char *body = c->frame + HEADER;
    size_t size = c->want - HEADER;
    uint32_t type = get32(c->frame), value = 0;
    if (type == 1 && remote_request_well_formed(body, size))
        value = fnv1a(body, size);
    else if (!(type == 2 && size == 16))
        type = 0xFFFFFFFFu;
    unsigned char reply[10] = {(unsigned char)(type >> 24), (unsigned char)(type >> 16),
                               (unsigned char)(type >> 8),  (unsigned char)type,
                               0, 4,
                               (unsigned char)(value >> 24), (unsigned char)(value >> 16),
                               (unsigned char)(value >> 8),  (unsigned char)value};
    /* 10 bytes always fit an empty loopback send buffer. MSG_MORE holds
     * them back until the close right after, which sends them with the FIN
     * in one segment: the client cannot close first. */
    (void)send(c->fd, reply, sizeof reply, MSG_NOSIGNAL | MSG_MORE);
}

static void drop(struct connection *c) {
    close(c->fd);
    free(c->frame);
    free(c);
}

/* Reads what is there; answers and drops the connection once the frame is
 * complete, drops it on a close or an error. */
static void serve(struct connection *c) {
    for (;;) {
        unsigned char *into = c->frame ? c->frame + c->have : c->header + c->have;
        ssize_t n = recv(c->fd, into, c->want - c->have, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        if (n <= 0) break;
        c->have += (size_t)n;
        if (c->have < c->want) continue;
        if (!c->frame) {
            c->want = HEADER + ((size_t)c->header[4] << 8 | c->header[5]);
            c->frame = malloc(c->want);
            if (!c->frame) break;
            memcpy(c->frame, c->header, HEADER);
            if (c->have < c->want) continue;
        }
        answer(c);
        break;
    }
    drop(c);
}

static int make_listener(void) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) die("socket");
    int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0)
        die("setsockopt");
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons((uint16_t)listen_port);
    if (bind(fd, (struct sockaddr *)&address, sizeof address) != 0) die("bind");
    /* The kernel caps the backlog at net.core.somaxconn (4096 by default):
     * room for every benchmark thread connecting at the same moment. */
    if (listen(fd, 65535) != 0) die("listen");
    return fd;
}

static void *event_loop(void *arg) {
    int listener = *(int *)arg;
    int poller = epoll_create1(EPOLL_CLOEXEC);
    if (poller < 0) die("epoll_create1");
    struct epoll_event event = {.events = EPOLLIN, .data.ptr = NULL};
    if (epoll_ctl(poller, EPOLL_CTL_ADD, listener, &event) != 0) die("epoll_ctl");
    struct epoll_event ready[MAX_EVENTS];
    for (;;) {
        int count = epoll_wait(poller, ready, MAX_EVENTS, -1);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) die("epoll_wait");
        for (int i = 0; i < count; ++i) {
            if (ready[i].data.ptr) {
                serve(ready[i].data.ptr);
                continue;
            }
            int fd;
            while ((fd = accept4(listener, NULL, NULL, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0) {
                struct connection *c = calloc(1, sizeof *c);
                if (!c) die("calloc");
                c->fd = fd;
                c->want = HEADER;
                struct epoll_event in = {.events = EPOLLIN, .data.ptr = c};
                if (epoll_ctl(poller, EPOLL_CTL_ADD, fd, &in) != 0) die("epoll_ctl");
            }
            if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED) die("accept4");
        }
    }
    return NULL;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: bench_peer PORT THREADS\n");
        return 2;
    }
    listen_port = atoi(argv[1]);
    int threads = atoi(argv[2]);
    if (listen_port < 1 || listen_port > 65535 || threads < 1 || threads > 64) {
        fprintf(stderr, "bench_peer: bad port or thread count\n");
        return 2;
    }
    /* One descriptor per client connection in flight. */
    struct rlimit files;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        (void)setrlimit(RLIMIT_NOFILE, &files);
    }
    int listeners[64];
    pthread_t loops[64];
    for (int i = 0; i < threads; ++i) listeners[i] = make_listener();
    for (int i = 0; i < threads; ++i)
        if (pthread_create(&loops[i], NULL, event_loop, &listeners[i]) != 0) die("pthread_create");
    printf("ready\n");
    fflush(stdout);
    for (int i = 0; i < threads; ++i) pthread_join(loops[i], NULL);
    return 0;
}
