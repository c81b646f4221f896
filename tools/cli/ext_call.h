/* SPDX-License-Identifier: MIT */
// The command line's request, sent through the second interface
// (rovuzozivoze_ext.h): its options and the two calls.
#pragma once

#include "cli/cli_arguments.h"
#include "rovuzozivoze_ext.h"

namespace cli {

// The default host of the library, when --host is omitted or empty.
inline constexpr char kDefaultHost[] = "localhost";

// The options of `request`: its host (NULL for the default), --port, -4 or
// -6, and `cancel` (may be NULL); every limit is the library's default.
// The host points into `request`, which must outlive the options.
rvz_options RequestOptions(const Request& request, rvz_cancel* cancel);

// The remote request with `selector` and the texts and bytes of `request`
// (the low 8 bits of each byte, as the classic function sends them).
rvz_outcome SendRemoteRequest(const rvz_options& options, const Request& request, int selector);
// The test-send of `values`.
rvz_outcome SendTestSend(const rvz_options& options, const int (&values)[4]);

}  // namespace cli
