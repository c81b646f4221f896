/* SPDX-License-Identifier: MIT */
// tshark with the plugin under test (the build tree's), in a Wireshark
// profile of its own.
#pragma once

#include <string>
#include <vector>

#include "support/child_process.h"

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

// Why tshark cannot run the plugin on this machine (no tshark, no plugin
// built, or no way to run tshark as an ordinary user); "" when it can.
std::string TsharkUnusableReason();

// The build tree's plugin folder, as WIRESHARK_PLUGIN_DIR takes it.
std::string PluginDir();

// The command line that runs `argv` as an ordinary user: as root (the test
// sandbox), as user 1000 of a user namespace of its own; Wireshark reads
// WIRESHARK_PLUGIN_DIR only from an ordinary user.
std::vector<std::string> AsOrdinaryUser(std::vector<std::string> argv);

// The command line that runs `argv` (tshark and its arguments) with the
// plugin under test in place of any installed one, as an ordinary user.
std::vector<std::string> WithPlugin(std::vector<std::string> argv);

// Runs tshark with `args` and the plugin; returns what it did.
ProcessResult RunTshark(const std::vector<std::string>& args);

// Reads `capture` with both passes (-2), prints `fields` (-T fields) for the
// packets that pass `filter`, and returns one row per packet. `extra` goes
// before the field options (e.g. -o, -d). Fails the test when tshark fails.
std::vector<std::vector<std::string>> TsharkFields(const std::string& capture, const std::string& filter,
                                                   const std::vector<std::string>& fields,
                                                   const std::vector<std::string>& extra = {});

}  // namespace tool_testing
