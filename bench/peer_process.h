/* SPDX-License-Identifier: MIT */
// The benchmark's peer (bench_peer) as a child process: started on the
// sandbox's service port, stopped when this object goes.
#pragma once

#include <sys/types.h>

namespace bench {

class PeerProcess {
public:
    // Starts the peer and returns once it listens. Exits the benchmark with a
    // message when it cannot. (At 1,024 threads, 8 or 16 event loops did no
    // better than 4.) One at a time: the peer is ended when this object goes
    // and, should the benchmark call std::exit first, on the way out.
    explicit PeerProcess(int eventLoops = 4);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;
    // Its process, for reading the CPU time it used.
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

// The sandbox's service port (ROVUZOZIVOZE_SERVICE_PORT); exits with a
// message outside the sandbox, where the benchmark must not run.
int ServicePort();

// Raises this process's descriptor limit to its hard limit: the concurrency
// runs hold one socket per thread.
void RaiseDescriptorLimit();

}  // namespace bench
