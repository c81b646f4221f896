/* SPDX-License-Identifier: MIT */
// tshark with the dissector under test, in a Wireshark profile of its own.
#pragma once

#include <string>
#include <vector>

namespace tool_testing {

// A temporary directory that is HOME and XDG_CONFIG_HOME of every process
// the test starts, so no personal Wireshark setting or plugin takes part.
// Removed with everything in it at the end.
class ScratchHome {
public:
    ScratchHome();
    ~ScratchHome();
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;
    const std::string& Dir() const { return m_dir; }

private:
    std::string m_dir;
};

// Why tshark cannot run the dissector on this machine (no tshark, no Lua,
// or an installed copy of the dissector that would be loaded instead of the
// one under test); "" when it can.
std::string TsharkUnusableReason();

// The dissector's source file, as -X lua_script: takes it.
std::string DissectorPath();

// Reads `capture` with both passes (-2) and the dissector loaded, prints
// `fields` (-T fields) for the packets that pass `filter`, and returns one
// row per packet. `extra` goes before the field options (e.g. -o, -d).
// Fails the test when tshark fails or reports a Lua error.
std::vector<std::vector<std::string>> TsharkFields(const std::string& capture, const std::string& filter,
                                                   const std::vector<std::string>& fields,
                                                   const std::vector<std::string>& extra = {});

}  // namespace tool_testing
