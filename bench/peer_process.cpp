// SPDX-License-Identifier: MIT
#include "peer_process.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the benchmark's peer as a child for the object's lifetime. The constructor passes the port
// and loop count as arguments, then blocks on a pipe from the child's stdout until "ready"
// arrives. A failed start exits the process through Fail.
extern char** environ;

namespace bench {

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "bench: %s\n", what);
    std::exit(1);
}

void EndPeer(pid_t pid) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// The peer now running. A benchmark that gives up through std::exit (a
// failed warm-up, a usage error, Fail) skips the PeerProcess destructor: the
// exit hook ends the peer instead, which would otherwise stay listening
// after the benchmark is gone.
pid_t g_running = -1;

void EndRunningPeer() {
    if (g_running > 0) EndPeer(g_running);
    g_running = -1;
}

}  // namespace

int ServicePort() {
    const char* sandbox = std::getenv("ROVUZOZIVOZE_SANDBOX");
    const char* port = std::getenv("ROVUZOZIVOZE_SERVICE_PORT");
    if (sandbox == nullptr || port == nullptr) Fail("run inside scripts/in-sandbox --service-port N");
    return std::atoi(port);
}

void RaiseDescriptorLimit() {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        // The soft limit may rise to the hard one without privileges.
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
}

PeerProcess::PeerProcess(int eventLoops) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) Fail("pipe2 failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], STDOUT_FILENO);
    const std::string port = std::to_string(ServicePort());
    const std::string loops = std::to_string(eventLoops);
    char* argv[] = {const_cast<char*>(BENCH_PEER_PATH), const_cast<char*>(port.c_str()),
                    const_cast<char*>(loops.c_str()), nullptr};
    const int rc = posix_spawn(&m_pid, BENCH_PEER_PATH, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ready[1]);
    if (rc != 0) Fail("cannot start " BENCH_PEER_PATH);
    static const bool hooked = std::atexit(EndRunningPeer) == 0;
    if (!hooked) Fail("cannot register the peer's exit hook");
    g_running = m_pid;
    char line[16] = {};
    const ssize_t n = read(ready[0], line, sizeof line - 1);
    close(ready[0]);
    if (n <= 0 || std::strncmp(line, "ready", 5) != 0) Fail("the peer did not start");
}

PeerProcess::~PeerProcess() {
    EndPeer(m_pid);
    g_running = -1;
}

}  // namespace bench
