/* SPDX-License-Identifier: MIT */
// Where a user adds the services entry, and the line to add, for messages
// that say how.
#pragma once

#include <cstdint>
#include <string>

#include "rovuzozivoze/protocol.h"

namespace tools {

#ifdef _WIN32
inline constexpr char kServicesFile[] = "%SystemRoot%\\System32\\drivers\\etc\\services";
#else
inline constexpr char kServicesFile[] = "/etc/services";
#endif

// The port the documentation's examples give the service; any port works.
inline constexpr std::uint16_t kSamplePort = 47001;

// "\"KAVONDREX\"/tcp": the entry as messages name it.
inline std::string ServiceEntryName() {
    return std::string("\"") + sim::SIM_SERVICE_NAME + "\"/" + sim::SIM_SERVICE_PROTOCOL;
}

// "KAVONDREX 47001/tcp": a services line with the sample port.
inline std::string SampleServicesLine() {
    return std::string(sim::SIM_SERVICE_NAME) + " " + std::to_string(kSamplePort) + "/" + sim::SIM_SERVICE_PROTOCOL;
}

}  // namespace tools
