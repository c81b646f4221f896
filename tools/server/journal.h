/* SPDX-License-Identifier: MIT */
// The request journal (--journal FILE): one JSON object per request on a
// line of its own, written at once by the file's own thread, so that a
// host application's tests can read back exactly what it sent and what came
// back, and a file that stalls or fails never holds up a client.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "server/fault_mode.h"
#include "server/request_frame.h"
#include "server/server_output.h"

namespace server {

class Journal {
public:
    Journal() = default;
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Starts writing to `path` (replacing what it held), or to stdout for
    // "-", between the log lines. "" or the reason.
    std::string Open(const std::string& path);
    // Whether entries are written: the caller builds one only then.
    bool IsOpen() const { return m_output != nullptr; }
    // Queues `object` and a newline; nothing when not open.
    void Write(std::string object);
    // Writes out what is queued (see OutputChannel::Finish).
    void Finish();

private:
    std::FILE* m_file = nullptr;
    std::unique_ptr<OutputChannel> m_fileOutput;
    OutputChannel* m_output = nullptr;  // the file's channel, or stdout's
};

// {"time", "peer", "kind": "remote-req" or "test-send", "type", the decoded
// fields ("selector", "text1".."text3" with "text1_hex".."text3_hex",
// "byte1", "byte2"; or "value1".."value4"), "frame" (the request's bytes),
// "reply" (the bytes sent, "" for none), "fault" ("none" or the mode),
// "problem": null}. Hex is lower case without spaces.
std::string AnsweredEntry(const std::string& peer, std::span<const std::uint8_t> frame, const Request& request,
                          std::span<const std::uint8_t> reply, const Fault& fault);

// The same for a request that was refused: "kind": "malformed", "type" as
// the header gave it (null when the header did not arrive whole), "frame"
// the bytes that did arrive, "reply": "", "fault": null, and "problem"
// saying what was wrong, as the log line does.
std::string MalformedEntry(const std::string& peer, std::span<const std::uint8_t> frame,
                           std::optional<std::uint32_t> type, const std::string& problem);

// The current time in UTC, "YYYY-MM-DDTHH:MM:SS.mmmZ".
std::string UtcTimestamp();

}  // namespace server
