// `diagnose`: the steps one request takes, walked one at a time with the
// library's own transport code, so that a bare "2" gets a reason.
#pragma once

#include <ostream>
#include <string>

namespace cli {

// The limit, in seconds, for each wait of the test-send (a request allows 300).
inline constexpr int kDiagnoseWaitSeconds = 10;

// Prints one line per step to `out` ("[ok]   STEP: ..." or "[FAIL] STEP: ...")
// and stops at the first step that fails. Sends one test-send of 0 0 0 0.
// Returns kExitAnswer when every step passed, else kExitFailure.
int RunDiagnose(const std::string& host, std::ostream& out);

}  // namespace cli
