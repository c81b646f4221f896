/* SPDX-License-Identifier: MIT */
// The second interface's outcome: the exchange record turned into the
// public status, step and one line for a person. Knows no sockets.
#pragma once

#include <cstdint>
#include <string>

#include "rovuzozivoze/message.h"
#include "rovuzozivoze_ext.h"

namespace ext {

// What the call was, for the words of its outcome.
struct CallFacts {
    std::uint32_t requestType = 0;  // sim::MSG_REMOTE_REQ or sim::MSG_MULTS_TEST
    const std::string* host = nullptr;  // as selected (the default host for ""); outlives the facts
    plat::FamilyFilter family = plat::FamilyFilter::Any;
};

// Fills `out` from an ended exchange (its record, and its frame holding the
// reply when answered): status, step, value, reply type,
// system error, classic result, address and message (elapsed_ms is the
// caller's). A reply of another type than the request's is RVZ_BAD_REPLY.
void Describe(const ExchangeRecord& record, const std::vector<std::uint8_t>& frame, const CallFacts& facts,
              rvz_outcome& out);

// Fills `out` for a call refused before anything was sent.
void DescribeBadArgument(const char* why, int classicResult, rvz_outcome& out);

}  // namespace ext
