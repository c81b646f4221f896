/* SPDX-License-Identifier: MIT */
// IPv4 addresses as dotted text.
#pragma once

#include <string>

#include "rovuzozivoze/platform.h"

namespace tools {

inline std::string DottedAddress(const plat::Ipv4Address& address) {
    return std::to_string(address.octets[0]) + "." + std::to_string(address.octets[1]) + "." +
           std::to_string(address.octets[2]) + "." + std::to_string(address.octets[3]);
}

}  // namespace tools
