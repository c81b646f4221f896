/* SPDX-License-Identifier: MIT */
/* Per request: socket, connect (non-blocking), one epoll registration for
 * both directions, edge-triggered so that it never changes; send the frame
 * when writable, read the 10-byte reply when readable, close (which also
 * leaves the epoll set), then a timer for the pause. Timers live in a binary
 * heap; one epoll_wait serves every request. Errors end the request; there
 * are no limits or retries: the peer on loopback always answers. */
#define _GNU_SOURCE
#include "epoll_client.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

enum { BATCH = 256, FRAME = 22, REPLY = 10 };

enum state { IDLE, CONNECTING, RECEIVING, PAUSING };

struct slot {
    int fd;
    unsigned char state;
    unsigned char have; /* reply bytes so far */
    unsigned char answered;
    unsigned char reply[REPLY];
};

struct timer {
    int64_t at_ns;
    int slot;
};

struct client {
    struct slot *slots;
    struct timer *heap;
    int timers;
    int poller;
    struct sockaddr_in peer;
    int pause_ms;
    int live; /* slots not idle for good */
    epoll_client_ended ended;
    void *context;
};

/* The test-send of 1, 2, 3, 4: type 2, a 16-byte body. */
static const unsigned char frame[FRAME] = {0, 0, 0, 2, 0, 16, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4};

static int64_t now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

static void heap_push(struct client *c, int64_t at_ns, int slot) {
    int i = c->timers++;
    while (i > 0 && c->heap[(i - 1) / 2].at_ns > at_ns) {
        c->heap[i] = c->heap[(i - 1) / 2];
        i = (i - 1) / 2;
    }
    c->heap[i].at_ns = at_ns;
    c->heap[i].slot = slot;
}

static struct timer heap_pop(struct client *c) {
    struct timer top = c->heap[0], last = c->heap[--c->timers];
    int i = 0;
    for (;;) {
        int child = 2 * i + 1;
        if (child >= c->timers) break;
        if (child + 1 < c->timers && c->heap[child + 1].at_ns < c->heap[child].at_ns) ++child;
        if (last.at_ns <= c->heap[child].at_ns) break;
        c->heap[i] = c->heap[child];
        i = child;
    }
    c->heap[i] = last;
    return top;
}

/* Closes the socket and starts the pause. */
static void finish(struct client *c, int index, int answered) {
    struct slot *s = &c->slots[index];
    if (s->fd >= 0) close(s->fd);
    s->fd = -1;
    s->answered = (unsigned char)answered;
    s->state = PAUSING;
    heap_push(c, now_ns() + (int64_t)c->pause_ms * 1000000, index);
}

static void start(struct client *c, int index) {
    struct slot *s = &c->slots[index];
    s->have = 0;
    s->state = CONNECTING;
    s->fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s->fd < 0) return finish(c, index, 0);
    if (connect(s->fd, (const struct sockaddr *)&c->peer, sizeof c->peer) != 0 && errno != EINPROGRESS)
        return finish(c, index, 0);
    struct epoll_event event = {.events = EPOLLIN | EPOLLOUT | EPOLLET, .data.u32 = (uint32_t)index};
    if (epoll_ctl(c->poller, EPOLL_CTL_ADD, s->fd, &event) != 0) return finish(c, index, 0);
}

static void ready(struct client *c, int index, uint32_t events) {
    struct slot *s = &c->slots[index];
    if (s->state == CONNECTING && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
        /* A failed connect shows as a failed send. */
        if (send(s->fd, frame, FRAME, MSG_NOSIGNAL) != FRAME) return finish(c, index, 0);
        s->state = RECEIVING;
        /* The reply may have come with the same wake-up. */
        if (!(events & (EPOLLIN | EPOLLHUP))) return;
    }
    if (s->state != RECEIVING || !(events & (EPOLLIN | EPOLLERR | EPOLLHUP))) return;
    for (;;) {
        ssize_t n = recv(s->fd, s->reply + s->have, REPLY - s->have, 0);
        if (n < 0 && errno == EAGAIN) return;
        if (n <= 0) return finish(c, index, 0);
        s->have = (unsigned char)(s->have + n);
        if (s->have == REPLY) break;
    }
    static const unsigned char answer[REPLY] = {0, 0, 0, 2, 0, 4, 0, 0, 0, 0};
    finish(c, index, memcmp(s->reply, answer, REPLY) == 0);
}

static void expired(struct client *c, int index) {
    struct slot *s = &c->slots[index];
    if (s->state == IDLE) return start(c, index);
    s->state = IDLE;
    if (c->ended(c->context, s->answered)) return start(c, index);
    --c->live;
}

int EpollClientRun(const char *address, unsigned port, int in_flight, int ramp_ms, int pause_ms,
                   epoll_client_ended ended, void *context) {
    struct client c;
    memset(&c, 0, sizeof c);
    c.peer.sin_family = AF_INET;
    c.peer.sin_port = htons((uint16_t)port);
    if (in_flight < 1 || inet_pton(AF_INET, address, &c.peer.sin_addr) != 1) return -1;
    c.slots = calloc((size_t)in_flight, sizeof *c.slots);
    c.heap = calloc((size_t)in_flight, sizeof *c.heap);
    c.poller = epoll_create1(EPOLL_CLOEXEC);
    if (!c.slots || !c.heap || c.poller < 0) {
        free(c.slots);
        free(c.heap);
        if (c.poller >= 0) close(c.poller);
        return -1;
    }
    c.pause_ms = pause_ms;
    c.ended = ended;
    c.context = context;
    c.live = in_flight;
    /* Every slot starts from a timer, spread over the ramp. */
    const int64_t first = now_ns();
    for (int i = 0; i < in_flight; ++i) {
        c.slots[i].fd = -1;
        heap_push(&c, first + (int64_t)ramp_ms * 1000000 * i / in_flight, i);
    }
    struct epoll_event events[BATCH];
    while (c.live > 0) {
        int timeout = -1;
        if (c.timers > 0) {
            int64_t left = c.heap[0].at_ns - now_ns();
            timeout = left <= 0 ? 0 : (int)((left + 999999) / 1000000);
        }
        int count = epoll_wait(c.poller, events, BATCH, timeout);
        for (int i = 0; i < count; ++i) ready(&c, (int)events[i].data.u32, events[i].events);
        const int64_t now = now_ns();
        while (c.timers > 0 && c.heap[0].at_ns <= now) expired(&c, heap_pop(&c).slot);
    }
    close(c.poller);
    free(c.slots);
    free(c.heap);
    return 0;
}
