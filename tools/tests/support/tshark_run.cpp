// SPDX-License-Identifier: MIT
#include "support/tshark_run.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "support/child_process.h"

namespace tool_testing {

namespace {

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
    std::string pattern = (std::filesystem::temp_directory_path() / "rovuzozivoze-wireshark.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_dir = pattern;
    setenv("HOME", m_dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
}

ScratchHome::~ScratchHome() {
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

std::string DissectorPath() { return ROVUZOZIVOZE_DISSECTOR_PATH; }

std::string TsharkUnusableReason() {
    const std::string tshark = ROVUZOZIVOZE_TSHARK_PATH;
    if (!std::filesystem::exists(tshark)) return "tshark is not installed (" + tshark + ")";
    const ProcessResult version = RunProcess({tshark, "-v"});
    if (version.exitStatus != 0) return "tshark -v failed";
    if (version.out.find("with Lua") == std::string::npos) return "this tshark is built without Lua";
    const ProcessResult folders = RunProcess({tshark, "-G", "folders"});
    for (const std::string& line : SplitLines(folders.out)) {
        const std::string label = "Global Lua Plugins:";
        if (!line.starts_with(label)) continue;
        std::string dir = line.substr(label.size());
        dir.erase(0, dir.find_first_not_of(" \t"));
        if (std::filesystem::exists(std::filesystem::path(dir) / "rovuzozivoze.lua"))
            return "an installed copy in " + dir + " would be tested instead of " + DissectorPath();
    }
    return "";
}

std::vector<std::vector<std::string>> TsharkFields(const std::string& capture, const std::string& filter,
                                                   const std::vector<std::string>& fields,
                                                   const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {ROVUZOZIVOZE_TSHARK_PATH, "-n", "-2", "-r", capture,
                                      "-X", "lua_script:" + DissectorPath()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    if (!filter.empty()) argv.insert(argv.end(), {"-Y", filter});
    argv.insert(argv.end(), {"-T", "fields", "-E", "separator=/t", "-E", "occurrence=a", "-E", "aggregator=,"});
    for (const std::string& field : fields) argv.insert(argv.end(), {"-e", field});
    const ProcessResult run = RunProcess(argv);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err.find("Lua"), std::string::npos) << run.err;
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : SplitLines(run.out)) rows.push_back(SplitTabs(line));
    return rows;
}

}  // namespace tool_testing
