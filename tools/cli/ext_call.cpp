// SPDX-License-Identifier: MIT
#include "cli/ext_call.h"

namespace cli {

// Carries a parsed request over to the library's second interface. RequestOptions starts from the
// library's defaults and changes only what the request sets; the two send functions pass those
// options on with the values and return the filled outcome.
rvz_options RequestOptions(const Request& request, rvz_cancel* cancel) {
    rvz_options options;
    rvz_options_init(&options);
    options.host = request.host.empty() ? nullptr : request.host.c_str();
    if (request.port) options.port = static_cast<unsigned int>(*request.port);
    if (request.ipv4Only) options.family = RVZ_FAMILY_IPV4;
    if (request.ipv6Only) options.family = RVZ_FAMILY_IPV6;
    options.cancel = cancel;
    return options;
}

rvz_outcome SendRemoteRequest(const rvz_options& options, const Request& request, int selector) {
    rvz_outcome outcome{};
    // Masking keeps the low 8 bits: 300 is sent as 44, -1 as 255.
    rvz_remote_request(&options, selector, request.text1.data(), request.text1.size(), request.text2.data(),
                       request.text2.size(), request.text3.data(), request.text3.size(), request.byte1 & 0xFF,
                       request.byte2 & 0xFF, &outcome);
    return outcome;
}

rvz_outcome SendTestSend(const rvz_options& options, const int (&values)[4]) {
    rvz_outcome outcome{};
    rvz_test_send(&options, values[0], values[1], values[2], values[3], &outcome);
    return outcome;
}

}  // namespace cli
