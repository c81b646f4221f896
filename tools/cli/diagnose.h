/* SPDX-License-Identifier: MIT */
// `diagnose`: one real request through the library's second interface,
// then its outcome explained step by step, so that a bare "2" gets a reason
// and "every step ok" means a request really works.
#pragma once

#include <ostream>

#include "cli/cli_arguments.h"
#include "rovuzozivoze_ext.h"

namespace cli {

// The limit, in seconds, for each wait of the diagnosed request (the
// connect included) unless --timeout gives another (a request function
// allows sim::SIM_REQUEST_TIMEOUT).
inline constexpr int kDiagnoseWaitSeconds = 10;

// Sends a test-send of 0 0 0 0 to `request.host`, or with `request.remote`
// the remote request it describes, with the request's port and family, each
// wait limited to `request.timeoutMs` (default kDiagnoseWaitSeconds)
// and `cancel` (may be NULL) as its cancel token, and prints one line per
// step to `out` ("[ok]   STEP: ..." or "[FAIL] STEP: ..."), up to the step
// that failed. Returns kExitAnswer when every step passed,
// kExitInterrupted when the token cancelled the request, else kExitFailure.
int RunDiagnose(const Request& request, rvz_cancel* cancel, std::ostream& out);

}  // namespace cli
