/* SPDX-License-Identifier: MIT */
// The service's outputs (stdout, the journal's file): lines queued by the
// event loop and written by a thread of each output's own, so that an
// output nobody reads, or one that fails, never holds up a client.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace server {

class OutputChannel {
public:
    // Lines for `file` (which stays open to the end of the process), named
    // `name` in the reports on stderr ("stdout", "the journal (FILE)").
    OutputChannel(std::FILE* file, std::string name);
    // Finish(kFinishWait) unless Finish ran.
    ~OutputChannel();
    OutputChannel(const OutputChannel&) = delete;
    OutputChannel& operator=(const OutputChannel&) = delete;

    // Queues `line` (with its newline) and returns at once; safe from any
    // thread. While more than the queue's bound waits, or after a write
    // has failed, the line is dropped instead; the first drop of either
    // kind is reported once on stderr.
    void Write(std::string line);
    // Waits up to `limit` for the queued lines to be written, then leaves
    // whatever is still queued (the output is stuck) and reports on stderr
    // how many lines were not written. Later Writes are dropped.
    void Finish(std::chrono::milliseconds limit);

    // What Finish waits at most when the service stops.
    static constexpr std::chrono::milliseconds kFinishWait{2000};

private:
    struct State;
    std::shared_ptr<State> m_state;  // shared with the writing thread, which may outlive this
};

// The process's stdout and stderr as channels (the reports go to stderr's).
OutputChannel& StdoutChannel();
OutputChannel& StderrChannel();

}  // namespace server
