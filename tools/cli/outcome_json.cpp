// SPDX-License-Identifier: MIT
#include "cli/outcome_json.h"

#include "common/json_text.h"

namespace cli {

namespace {

std::string TextOrNull(const char* text) { return *text != '\0' ? tools::JsonString(text) : "null"; }

// Appends ,"NAME":JSON (without the comma as the first member).
void Member(std::string& json, const char* name, const std::string& value) {
    if (json.size() > 1) json += ',';
    json += '"';
    json += name;
    json += "\":";
    json += value;
}

// "{" and the outcome's members. A value exists only with a reply (also one
// of the wrong type), a system error only when one was met.
std::string OutcomeMembers(const char* command, const rvz_outcome& outcome) {
    const bool replied = outcome.reply_type != 0;
    const bool systemError = outcome.system_error != 0;
    std::string json = "{";
    Member(json, "command", tools::JsonString(command));
    Member(json, "status", tools::JsonString(rvz_status_name(outcome.status)));
    Member(json, "step", tools::JsonString(rvz_step_name(outcome.step)));
    Member(json, "value", replied ? std::to_string(outcome.value) : "null");
    Member(json, "reply_type", replied ? std::to_string(outcome.reply_type) : "null");
    Member(json, "system_error", systemError ? std::to_string(outcome.system_error) : "null");
    Member(json, "system_error_name", systemError ? TextOrNull(rvz_error_name(outcome.system_error)) : "null");
    Member(json, "address", TextOrNull(outcome.address));
    Member(json, "message", tools::JsonString(outcome.message));
    Member(json, "elapsed_ms", std::to_string(outcome.elapsed_ms));
    Member(json, "classic_result", std::to_string(outcome.classic_result));
    return json;
}

}  // namespace

std::string OutcomeJson(const char* command, const rvz_outcome& outcome) {
    return OutcomeMembers(command, outcome) + "}\n";
}

std::string DiagnoseJson(const rvz_outcome& outcome, const std::vector<CheckedStep>& steps, bool passed) {
    std::string json = OutcomeMembers("diagnose", outcome);
    Member(json, "passed", passed ? "true" : "false");
    std::string list = "[";
    for (const CheckedStep& step : steps) {
        std::string object = "{";
        Member(object, "name", tools::JsonString(step.name));
        Member(object, "passed", step.passed ? "true" : "false");
        Member(object, "detail", tools::JsonString(step.detail));
        if (list.size() > 1) list += ',';
        list += object;
        list += '}';
    }
    list += ']';
    Member(json, "steps", list);
    json += "}\n";
    return json;
}

}  // namespace cli
