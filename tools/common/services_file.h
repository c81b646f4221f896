/* SPDX-License-Identifier: MIT */
// Where a user adds the services entry, for messages that say how.
#pragma once

namespace tools {

#ifdef _WIN32
inline constexpr char kServicesFile[] = "%SystemRoot%\\System32\\drivers\\etc\\services";
#else
inline constexpr char kServicesFile[] = "/etc/services";
#endif

}  // namespace tools
