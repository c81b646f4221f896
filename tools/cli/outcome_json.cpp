// SPDX-License-Identifier: MIT
#include "cli/outcome_json.h"

#include "common/json_text.h"

namespace cli {

namespace {

std::string TextOrNull(const char* text) { return *text != '\0' ? tools::JsonString(text) : "null"; }

// The outcome's members, without braces. A value exists only with a reply
// (also one of the wrong type), a system error only when one was met.
std::string OutcomeMembers(const char* command, const rvz_outcome& outcome) {
    const bool replied = outcome.reply_type != 0;
    const bool systemError = outcome.system_error != 0;
    return "\"command\":" + tools::JsonString(command) +
           ",\"status\":" + tools::JsonString(rvz_status_name(outcome.status)) +
           ",\"step\":" + tools::JsonString(rvz_step_name(outcome.step)) +
           ",\"value\":" + (replied ? std::to_string(outcome.value) : "null") +
           ",\"reply_type\":" + (replied ? std::to_string(outcome.reply_type) : "null") +
           ",\"system_error\":" + (systemError ? std::to_string(outcome.system_error) : "null") +
           ",\"system_error_name\":" + (systemError ? TextOrNull(rvz_error_name(outcome.system_error)) : "null") +
           ",\"address\":" + TextOrNull(outcome.address) + ",\"message\":" + tools::JsonString(outcome.message) +
           ",\"elapsed_ms\":" + std::to_string(outcome.elapsed_ms) +
           ",\"classic_result\":" + std::to_string(outcome.classic_result);
}

}  // namespace

std::string OutcomeJson(const char* command, const rvz_outcome& outcome) {
    return "{" + OutcomeMembers(command, outcome) + "}\n";
}

std::string DiagnoseJson(const rvz_outcome& outcome, const std::vector<CheckedStep>& steps, bool passed) {
    std::string json = "{" + OutcomeMembers("diagnose", outcome) + ",\"passed\":" + (passed ? "true" : "false") +
                       ",\"steps\":[";
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (i > 0) json += ",";
        json += "{\"name\":" + tools::JsonString(steps[i].name) +
                ",\"passed\":" + (steps[i].passed ? "true" : "false") +
                ",\"detail\":" + tools::JsonString(steps[i].detail) + "}";
    }
    return json + "]}\n";
}

}  // namespace cli
