// SPDX-License-Identifier: MIT
#include "server/journal.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "rovuzozivoze/protocol.h"
#include "common/json_text.h"
#include "server/server_log.h"

using tools::HexCompact;
using tools::JsonString;

namespace server {

namespace {

// Builds one JSON object, member by member.
class ObjectText {
public:
    // The value in `json` goes in as it stands, so it must already be valid JSON. An empty m_text
    // marks the first member, which opens the brace; later ones get a comma. Raw("a", "1") then
    // Raw("b", "null") leaves {"a":1,"b":null until Close adds the last brace.
    ObjectText& Raw(const char* name, const std::string& json) {
        m_text += m_text.empty() ? "{" : ",";
        m_text += JsonString(name) + ":" + json;
        return *this;
    }
    ObjectText& Text(const char* name, const std::string& value) { return Raw(name, JsonString(value)); }
    ObjectText& Number(const char* name, long long value) { return Raw(name, std::to_string(value)); }
    // Needs at least one member, since the opening brace comes with the first; Start sees to that.
    std::string Close() const { return m_text + "}"; }

private:
    std::string m_text;
};

// The time is taken when the entry is built, not when the request arrived.
ObjectText Start(const std::string& peer) {
    ObjectText object;
    object.Text("time", UtcTimestamp()).Text("peer", peer);
    return object;
}

}  // namespace

// The file is never closed: a write stuck in the channel's thread may
// still use it while the process ends.
Journal::~Journal() { Finish(); }

std::string Journal::Open(const std::string& path) {
    // Stdout's channel is shared with the log, so m_fileOutput stays empty and Finish leaves that
    // channel to whoever ends the process's outputs.
    if (path == "-") {
        m_output = &StdoutChannel();
        return "";
    }
    m_file = std::fopen(path.c_str(), "w");
    // m_output is still null here, so after a failed open IsOpen is false and Write drops its
    // entries.
    if (m_file == nullptr) return std::error_code(errno, std::generic_category()).message();
    m_fileOutput = std::make_unique<OutputChannel>(m_file, "the journal (" + path + ")");
    m_output = m_fileOutput.get();
    return "";
}

void Journal::Write(std::string object) {
    if (m_output == nullptr) return;
    // The newline joins the entry before the one Write call, so both are queued together.
    object += '\n';
    m_output->Write(std::move(object));
}

void Journal::Finish() {
    // May run twice: main's OutputsWritten calls it, then the destructor does.
    if (m_fileOutput) m_fileOutput->Finish(OutputChannel::kFinishWait);
}

std::string AnsweredEntry(const std::string& peer, std::span<const std::uint8_t> frame, const Request& request,
                          std::span<const std::uint8_t> reply, const Fault& fault) {
    ObjectText object = Start(peer);
    object.Number("type", request.type);
    // Every other type is written as a remote request, so `request` must come from a frame that
    // passed CheckHeader.
    if (request.type == sim::MSG_MULTS_TEST) {
        object.Text("kind", "test-send");
        static const char* const kValueNames[] = {"value1", "value2", "value3", "value4"};
        // kValueNames needs one name for each element of Request::values.
        for (std::size_t i = 0; i < request.values.size(); ++i) object.Number(kValueNames[i], request.values[i]);
    } else {
        object.Text("kind", "remote-req").Number("selector", request.selector);
        static const char* const kTextNames[][2] = {{"text1", "text1_hex"}, {"text2", "text2_hex"}, {"text3", "text3_hex"}};
        for (std::size_t i = 0; i < request.texts.size(); ++i) {
            // The text only where the bytes spell one; _hex has them all.
            object.Raw(kTextNames[i][0], tools::JsonUtf8OrNull(request.texts[i]))
                .Text(kTextNames[i][1], HexCompact(request.texts[i]));
        }
        object.Number("byte1", request.byte1).Number("byte2", request.byte2);
    }
    // "problem" goes through Raw because Text would write the string "null" in quotes.
    return object.Text("frame", HexCompact(frame))
        .Text("reply", HexCompact(reply))
        .Text("fault", FaultName(fault))
        .Raw("problem", "null")
        .Close();
}

std::string MalformedEntry(const std::string& peer, std::span<const std::uint8_t> frame,
                           std::optional<std::uint32_t> type, const std::string& problem) {
    ObjectText object = Start(peer);
    if (type) {
        object.Number("type", *type);
    } else {
        object.Raw("type", "null");
    }
    return object.Text("kind", "malformed")
        .Text("frame", HexCompact(frame))
        .Text("reply", "")
        .Raw("fault", "null")
        .Text("problem", problem)
        .Close();
}

std::string UtcTimestamp() {
    using namespace std::chrono;
    // Cutting to whole milliseconds makes subseconds() a count from 0 to 999, which fits %03d. The
    // day is cut from the same reading, so date and time cannot disagree around midnight: 45 ms
    // past 07:08:09 ends in "T07:08:09.045Z".
    const auto now = floor<milliseconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{now - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return text;
}

}  // namespace server
