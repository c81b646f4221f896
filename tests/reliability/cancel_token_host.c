/* SPDX-License-Identifier: MIT */
/* A host program on the second library that puts a cancel token through
 * the interleavings a trigger racing a reset can take, and through a
 * fork(), and checks after each that the token is consistent: either calls
 * made with it end at once, sending nothing (triggered), or they run and
 * are answered (untriggered). A call cancelled at its connect means a
 * token that reads untriggered while its waits wake at once.
 *
 * The interleavings are forced, not hoped for: this program defines read()
 * and write() itself, which the library's calls bind to, and runs the other
 * token operation inside the token's own read or write.
 *
 * Runs inside the test sandbox; the peer that answers is a child process. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host_support.h"
#include "rovuzozivoze_ext.h"

/* Where the other operation is run, and which. */
enum hook {
    NO_HOOK,
    TRIGGER_BEFORE_READ,      /* inside a reset, before it reads the pipe */
    TRIGGER_AFTER_EMPTY_READ, /* inside a reset, once it has found the pipe empty */
    RESET_BEFORE_WRITE,       /* inside a trigger, before it writes the pipe */
    RESET_AFTER_WRITE,        /* inside a trigger, once it has written */
};

static enum hook g_hook = NO_HOOK;
static rvz_cancel *g_token;
static int g_read_end = -1;
static int g_write_end = -1;
static int g_port;

static ssize_t (*real_read)(int, void *, size_t);
static ssize_t (*real_write)(int, const void *, size_t);

/* Takes the armed hook if it is `which`, so that it runs once. */
static int take(enum hook which) {
    if (g_hook != which) return 0;
    g_hook = NO_HOOK;
    return 1;
}

ssize_t read(int fd, void *buffer, size_t size) {
    if (real_read == NULL) real_read = (ssize_t (*)(int, void *, size_t))dlsym(RTLD_NEXT, "read");
    if (fd == g_read_end && take(TRIGGER_BEFORE_READ)) rvz_cancel_trigger(g_token);
    ssize_t n = real_read(fd, buffer, size);
    if (fd == g_read_end && n < 0 && take(TRIGGER_AFTER_EMPTY_READ)) {
        int saved = errno;
        rvz_cancel_trigger(g_token);
        errno = saved;
    }
    return n;
}

ssize_t write(int fd, const void *buffer, size_t size) {
    if (real_write == NULL) real_write = (ssize_t (*)(int, const void *, size_t))dlsym(RTLD_NEXT, "write");
    if (fd == g_write_end && take(RESET_BEFORE_WRITE)) rvz_cancel_reset(g_token);
    ssize_t n = real_write(fd, buffer, size);
    if (fd == g_write_end && take(RESET_AFTER_WRITE)) {
        int saved = errno;
        rvz_cancel_reset(g_token);
        errno = saved;
    }
    return n;
}

/* The peer: answers every test-send with the value 0, one connection at a time. */
static void serve(int listener) {
    for (;;) {
        int fd = accept(listener, NULL, NULL);
        if (fd < 0) continue;
        unsigned char request[22];
        size_t got = 0;
        while (got < sizeof request) {
            ssize_t n = real_read(fd, request + got, sizeof request - got);
            if (n <= 0) break;
            got += (size_t)n;
        }
        static const unsigned char reply[10] = {0, 0, 0, 2, 0, 4, 0, 0, 0, 0};
        if (got == sizeof request) real_write(fd, reply, sizeof reply);
        close(fd);
    }
}

static pid_t start_peer(void) {
    const int fd = listen_loopback(g_port, 16, 0);
    if (fd < 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL); /* a host that fails must not leave it behind */
        serve(fd);
    }
    close(fd);
    return pid;
}

/* A token, and which of the descriptors that appeared with it is which end. */
static rvz_cancel *new_token(void) {
    enum { kWatched = 1024 };
    static char was_open[kWatched];
    for (int fd = 0; fd < kWatched; ++fd) was_open[fd] = fcntl(fd, F_GETFD) != -1;
    rvz_cancel *token = rvz_cancel_new();
    for (int fd = 0; fd < kWatched; ++fd) {
        if (was_open[fd] || fcntl(fd, F_GETFD) == -1) continue;
        const int mode = fcntl(fd, F_GETFL) & O_ACCMODE;
        if (mode == O_RDONLY) g_read_end = fd;
        if (mode == O_WRONLY) g_write_end = fd;
    }
    return token;
}

enum state { UNTRIGGERED, TRIGGERED, INCONSISTENT };
static const char *const state_names[] = {"untriggered", "triggered", "inconsistent"};

/* What a call made with the token shows of it. */
static enum state state_of(rvz_cancel *token, char *detail, size_t size) {
    rvz_options options;
    rvz_options_init(&options);
    options.host = "127.0.0.1";
    options.port = (unsigned int)g_port;
    options.cancel = token;
    options.close_pause_ms = 0;
    options.io_timeout_ms = 20000;
    rvz_outcome out;
    const rvz_status status = rvz_test_send(&options, 1, 2, 3, 4, &out);
    snprintf(detail, size, "%s at %s, address \"%s\"", rvz_status_name(status), rvz_step_name(out.step), out.address);
    if (status == RVZ_ANSWERED) return UNTRIGGERED;
    if (status == RVZ_CANCELLED && out.step == RVZ_STEP_ARGUMENTS && out.address[0] == '\0') return TRIGGERED;
    return INCONSISTENT;
}

static int failures;

static void check(const char *name, rvz_cancel *token, int want_triggered_or_either) {
    char detail[400];
    const enum state state = state_of(token, detail, sizeof detail);
    const int ok = state != INCONSISTENT && (want_triggered_or_either < 0 || (int)state == want_triggered_or_either);
    printf("%-52s %-12s (%s)%s\n", name, state_names[state], detail, ok ? "" : "  FAILED");
    if (!ok) ++failures;
}

struct race {
    const char *name;
    int start_triggered;
    enum hook hook;
};

int main(void) {
    const char *port_text = getenv("ROVUZOZIVOZE_SERVICE_PORT");
    if (getenv("ROVUZOZIVOZE_SANDBOX") == NULL || port_text == NULL) {
        fprintf(stderr, "run inside the test sandbox (scripts/in-sandbox)\n");
        return 1;
    }
    g_port = atoi(port_text);
    alarm(60);
    /* Bound before the peer's first use of them. */
    real_read = (ssize_t (*)(int, void *, size_t))dlsym(RTLD_NEXT, "read");
    real_write = (ssize_t (*)(int, const void *, size_t))dlsym(RTLD_NEXT, "write");
    const pid_t peer = start_peer();
    if (peer < 0) {
        fprintf(stderr, "cannot listen on port %d\n", g_port);
        return 1;
    }
    g_token = new_token();
    if (g_token == NULL || g_read_end < 0 || g_write_end < 0) {
        fprintf(stderr, "no token, or its pipe was not found\n");
        return 1;
    }

    /* Each race leaves either state (both are a correct order of the two
     * operations), never a mix. A reset alone then always leaves it
     * untriggered. */
    static const struct race races[] = {
        {"trigger inside a reset, before it reads", 0, TRIGGER_BEFORE_READ},
        {"trigger inside a reset, after it found nothing", 0, TRIGGER_AFTER_EMPTY_READ},
        {"trigger inside a reset of a triggered token", 1, TRIGGER_AFTER_EMPTY_READ},
        {"reset inside a trigger, before it writes", 0, RESET_BEFORE_WRITE},
        {"reset inside a trigger, after it wrote", 0, RESET_AFTER_WRITE},
        {"reset inside a second trigger, after it wrote", 1, RESET_AFTER_WRITE},
    };
    for (size_t i = 0; i < sizeof races / sizeof races[0]; ++i) {
        const struct race *race = &races[i];
        rvz_cancel_reset(g_token);
        if (race->start_triggered) rvz_cancel_trigger(g_token);
        g_hook = race->hook;
        if (race->hook == TRIGGER_BEFORE_READ || race->hook == TRIGGER_AFTER_EMPTY_READ) {
            rvz_cancel_reset(g_token);
        } else {
            rvz_cancel_trigger(g_token);
        }
        if (g_hook != NO_HOOK) {
            printf("%-52s the token never reached the hooked call\n", race->name);
            ++failures;
            g_hook = NO_HOOK;
            continue;
        }
        check(race->name, g_token, -1);
        rvz_cancel_reset(g_token);
        check("  then a reset", g_token, UNTRIGGERED);
    }

    /* A token belongs to the process that made it: what a child does with
     * its parent's token does not reach the parent's. */
    rvz_cancel_reset(g_token);
    pid_t child = fork();
    if (child == 0) {
        rvz_cancel_trigger(g_token);
        _exit(0);
    }
    waitpid(child, NULL, 0);
    check("a child triggers its parent's token", g_token, UNTRIGGERED);

    rvz_cancel_trigger(g_token);
    child = fork();
    if (child == 0) {
        rvz_cancel_reset(g_token);
        _exit(0);
    }
    waitpid(child, NULL, 0);
    check("a child resets its parent's triggered token", g_token, TRIGGERED);

    /* The child's own token serves it as any token does. */
    child = fork();
    if (child == 0) {
        rvz_cancel *own = rvz_cancel_new();
        char detail[400];
        rvz_cancel_trigger(own);
        const int cancelled = state_of(own, detail, sizeof detail) == TRIGGERED;
        rvz_cancel_reset(own);
        const int answered = state_of(own, detail, sizeof detail) == UNTRIGGERED;
        rvz_cancel_free(own);
        _exit(cancelled && answered ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const int own_ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    printf("%-52s %s\n", "a child's own token", own_ok ? "works" : "FAILED");
    if (!own_ok) ++failures;
    check("  and the parent's stays triggered", g_token, TRIGGERED);

    rvz_cancel_free(g_token);
    kill(peer, SIGKILL);
    waitpid(peer, NULL, 0);
    return failures == 0 ? 0 : 1;
}
