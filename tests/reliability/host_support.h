/* SPDX-License-Identifier: MIT */
/* What the reliability suite's C host programs share: counting this
 * process's descriptors and threads, and a listening socket on loopback. */
#ifndef ROVUZOZIVOZE_HOST_SUPPORT_H
#define ROVUZOZIVOZE_HOST_SUPPORT_H

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

/* The entries of a /proc folder, or -1. */
static inline int count_entries(const char *path) {
    DIR *dir = opendir(path);
    if (dir == NULL) return -1;
    int count = 0;
    struct dirent *entry;
    while ((entry = readdir(dir)) != NULL) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
    return count;
}

/* This process's open descriptors, the count's own left out. */
static inline int open_descriptors(void) { return count_entries("/proc/self/fd") - 1; }

/* A socket listening on 127.0.0.1:port with `backlog` (a receive buffer of
 * `receive_buffer` bytes when above 0), or -1. */
static inline int listen_loopback(int port, int backlog, int receive_buffer) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int on = 1;
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((unsigned short)port);
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (receive_buffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    if (bind(fd, (struct sockaddr *)&a, sizeof a) != 0 || listen(fd, backlog) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

#endif
