/* SPDX-License-Identifier: MIT */
// --json: a request's outcome, and diagnose's steps, as one JSON object on
// one line, for scripts. The names are the library's (rvz_status_name,
// rvz_step_name, rvz_error_name); what is absent is null.
#pragma once

#include <string>
#include <vector>

#include "rovuzozivoze_ext.h"

namespace cli {

// One step diagnose checked: its name ("services entry", "port", "host",
// "socket", "connect", "test-send" or "remote request", "reply"), whether it
// passed, and the explanation.
struct CheckedStep {
    std::string name;
    bool passed;
    std::string detail;
};

// {"command":COMMAND,"status":...,"classic_result":N} and a newline, for
// remote-req and test-send.
std::string OutcomeJson(const char* command, const rvz_outcome& outcome);
// The same for diagnose, with "passed" (every step passed) and "steps" (in
// the order checked, up to the one that failed) after the outcome's members.
std::string DiagnoseJson(const rvz_outcome& outcome, const std::vector<CheckedStep>& steps, bool passed);

}  // namespace cli
