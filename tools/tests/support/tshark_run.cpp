// SPDX-License-Identifier: MIT
#include "support/tshark_run.h"

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>


namespace tool_testing {

namespace {

// Builds the command lines that run tshark on a capture, and turns its field output into rows of
// cells. TsharkFields assembles the options and calls RunTshark, which puts the program in front;
// WithPlugin then adds the environment setting and AsOrdinaryUser the change of user, before
// RunProcess starts the result. TsharkUnusableReason goes the same way, so its answer holds for
// the real runs. Splitting keeps empty cells: two tabs in a row give three cells, so columns stay
// in step with the fields asked for.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        cells.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return cells;
        start = tab + 1;
    }
}

}  // namespace

ScratchHome::ScratchHome() {
    // mkdtemp overwrites the six X's in place, so the string must be writable and end in them.
    std::string pattern = (std::filesystem::temp_directory_path() / "rovuzozivoze-wireshark.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_dir = pattern;
    // Child processes inherit these values, so the object must exist before tshark is started.
    setenv("HOME", m_dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
}

ScratchHome::~ScratchHome() {
    // With an error code, remove_all reports a failed removal without throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

std::string PluginDir() { return ROVUZOZIVOZE_WIRESHARK_PLUGIN_DIR; }

std::vector<std::string> AsOrdinaryUser(std::vector<std::string> argv) {
    if (getuid() != 0) return argv;
    // The "--" ends unshare's own options; flags inside argv then reach the command.
    std::vector<std::string> command = {ROVUZOZIVOZE_UNSHARE_PATH, "--user", "--map-user=1000", "--map-group=1000", "--"};
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}

std::vector<std::string> WithPlugin(std::vector<std::string> argv) {
    std::vector<std::string> command = {ROVUZOZIVOZE_ENV_PATH, "WIRESHARK_PLUGIN_DIR=" + PluginDir()};
    command.insert(command.end(), argv.begin(), argv.end());
    return AsOrdinaryUser(command);
}

std::string TsharkUnusableReason() {
    const std::string tshark = ROVUZOZIVOZE_TSHARK_PATH;
    if (!std::filesystem::exists(tshark)) return "tshark is not installed (" + tshark + ")";
    const std::string plugin = PluginDir() + "/" ROVUZOZIVOZE_WIRESHARK_RELEASE "/epan/rovuzozivoze.so";
    if (!std::filesystem::exists(plugin)) return "the plugin is not built (" + plugin + ")";
    const ProcessResult plugins = RunProcess(WithPlugin({tshark, "-G", "plugins"}));
    if (plugins.exitStatus != 0) return "tshark cannot run as an ordinary user here: " + plugins.err;
    // The full path is matched, so another copy of the plugin does not count.
    if (plugins.out.find(plugin) == std::string::npos) return "tshark does not load " + plugin + ":\n" + plugins.out;
    return "";
}

ProcessResult RunTshark(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {ROVUZOZIVOZE_TSHARK_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(WithPlugin(argv));
}

std::vector<std::vector<std::string>> TsharkFields(const std::string& capture, const std::string& filter,
                                                   const std::vector<std::string>& fields,
                                                   const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {"-n", "-2", "-r", capture};
    argv.insert(argv.end(), extra.begin(), extra.end());
    if (!filter.empty()) argv.insert(argv.end(), {"-Y", filter});
    // Tabs match what SplitTabs cuts at. A field occurring twice in one packet stays in one cell,
    // as "1,2".
    argv.insert(argv.end(), {"-T", "fields", "-E", "separator=/t", "-E", "occurrence=a", "-E", "aggregator=,"});
    for (const std::string& field : fields) argv.insert(argv.end(), {"-e", field});
    const ProcessResult run = RunTshark(argv);
    // EXPECT rather than ASSERT, which cannot be used in a function returning a value; the rows
    // printed so far are still returned.
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : SplitLines(run.out)) rows.push_back(SplitTabs(line));
    return rows;
}

}  // namespace tool_testing
