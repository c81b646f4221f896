/* SPDX-License-Identifier: MIT */
/* One remote request with nothing in between: look-up, resolve, socket, bind
 * (the port left to the connect, as the library does), blocking connect, wait + send, waits + receives of header and body, close,
 * pauses. Deliberately no helpers, no error mapping, no retry logic beyond
 * what correctness on the measured path needs. */
#define _GNU_SOURCE
#include "baseline_client.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

enum { WAIT_MS = 300 * 1000, PAUSE_MS = 100 };

/* At the start of a page, as the library's happen to be: the C library's
 * strcmp takes a slower path when the page offsets of its two strings, ORed
 * together, come near the end of a page, and the services look-up compares
 * these with every line of the services file. Where the linker put them
 * changed the look-up's instruction count by 4%. */
static const char SERVICE_NAME[] __attribute__((aligned(4096))) = "KAVONDREX";
static const char SERVICE_PROTOCOL[] __attribute__((aligned(4096))) = "tcp";

static void pause_100ms(void) {
    struct timespec left = {0, PAUSE_MS * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

/* 1 when ready, anything else is a failure. */
static int wait_for(int fd, short events) {
    struct pollfd entry = {fd, events, 0};
    int rc;
    do rc = poll(&entry, 1, WAIT_MS);
    while (rc < 0 && errno == EINTR);
    return rc;
}

/* Exactly `count` bytes, each piece waited for. 0 on success. */
static int receive_exact(int fd, unsigned char *at, size_t count) {
    while (count > 0) {
        if (wait_for(fd, POLLIN) != 1) return -1;
        ssize_t n = recv(fd, at, count, 0);
        if (n <= 0) return -1;
        at += n;
        count -= (size_t)n;
    }
    return 0;
}

static size_t put_text(unsigned char *at, const char *text, size_t length) {
    at[0] = (unsigned char)(length >> 8);
    at[1] = (unsigned char)length;
    memcpy(at + 2, text, length);
    return 2 + length;
}

int BaselineRemoteReq(int selector, const char *text1, const char *host,
                      const char *text2, const char *text3, int byte1,
                      int byte2) {
    if (selector < 1 || selector > 8) return -1;
    text1 = text1 ? text1 : "";
    text2 = text2 ? text2 : "";
    text3 = text3 ? text3 : "";
    host = host && *host ? host : "localhost";
    size_t l1 = strlen(text1), l2 = strlen(text2), l3 = strlen(text3);
    size_t body = 12 + l1 + l2 + l3;
    if (body > 65535) return 2;

    unsigned char *frame = malloc(6 + body);
    if (!frame) return 2;
    frame[0] = frame[1] = frame[2] = 0;
    frame[3] = 1;
    frame[4] = (unsigned char)(body >> 8);
    frame[5] = (unsigned char)body;
    frame[6] = (unsigned char)((unsigned)selector >> 24);
    frame[7] = (unsigned char)((unsigned)selector >> 16);
    frame[8] = (unsigned char)((unsigned)selector >> 8);
    frame[9] = (unsigned char)selector;
    size_t at = 10;
    at += put_text(frame + at, text1, l1);
    at += put_text(frame + at, text2, l2);
    at += put_text(frame + at, text3, l3);
    frame[at] = (unsigned char)byte1;
    frame[at + 1] = (unsigned char)byte2;

    int result = 2;
    char scratch[1024];
    struct servent entry, *found = NULL;
    if (getservbyname_r(SERVICE_NAME, SERVICE_PROTOCOL, &entry, scratch, sizeof scratch, &found) != 0 || !found) {
        free(frame);
        return 8;
    }
    struct sockaddr_in remote;
    memset(&remote, 0, sizeof remote);
    remote.sin_family = AF_INET;
    remote.sin_port = (in_port_t)found->s_port;
    if (inet_pton(AF_INET, host, &remote.sin_addr) != 1) {
        struct addrinfo hints, *answer = NULL;
        memset(&hints, 0, sizeof hints);
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        if (getaddrinfo(host, NULL, &hints, &answer) != 0 || !answer) {
            free(frame);
            return 2;
        }
        remote.sin_addr = ((const struct sockaddr_in *)answer->ai_addr)->sin_addr;
        freeaddrinfo(answer);
    }

    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        free(frame);
        return 2;
    }
#ifdef IP_BIND_ADDRESS_NO_PORT
    /* As the library binds: the port is picked by the connect, which knows
     * the destination, so ports in TIME_WAIT towards it are not in the way. */
    const int on = 1;
    (void)setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
#endif
    struct sockaddr_in local;
    memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    int ok = bind(fd, (const struct sockaddr *)&local, sizeof local) == 0;
    if (ok && connect(fd, (const struct sockaddr *)&remote, sizeof remote) != 0) {
        /* Interrupted: the connect goes on in the background and its outcome
         * arrives in SO_ERROR. */
        int error = 0;
        socklen_t length = sizeof error;
        ok = errno == EINTR && wait_for(fd, POLLOUT) == 1 &&
                    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    unsigned char reply[10];
    if (ok && wait_for(fd, POLLOUT) == 1) {
        size_t sent = 0;
        while (sent < 6 + body) {
            ssize_t n = send(fd, frame + sent, 6 + body - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            sent += (size_t)n;
        }
        if (sent == 6 + body && receive_exact(fd, reply, 6) == 0 && reply[4] == 0 && reply[5] == 4 &&
            receive_exact(fd, reply + 6, 4) == 0) {
            uint32_t type = (uint32_t)reply[0] << 24 | (uint32_t)reply[1] << 16 | (uint32_t)reply[2] << 8 | reply[3];
            uint32_t value = (uint32_t)reply[6] << 24 | (uint32_t)reply[7] << 16 | (uint32_t)reply[8] << 8 | reply[9];
            result = type == 1 ? (int)value : 2;
        }
    }
    close(fd);
    free(frame);
    pause_100ms();
    pause_100ms();
    return result;
}
