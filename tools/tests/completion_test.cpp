// SPDX-License-Identifier: MIT
// The bash completion of rovuzozivoze-cli and rovuzozivoze-server, run in
// bash with and without bash-completion: the words it offers, and lists
// that stay those of each --help (commands, options, --fault modes).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace {

using Words = std::set<std::string>;

// Ways() tests for this path and Complete() sources it, so the two agree on what counts as
// installed. A copy of bash-completion anywhere else counts as absent.
constexpr char kBashCompletion[] = "/usr/share/bash-completion/bash_completion";

// Completes the last of `words` as bash would on TAB, with bash-completion
// loaded first when `withBashCompletion`: COMPREPLY, one entry a word.
Words Complete(const std::vector<std::string>& words, bool withBashCompletion) {
    // The script sources the completion file and takes the function's name from the third field of
    // "complete -p", so the registration must print as "complete -F NAME COMMAND" with nothing
    // before -F. It then fills in the COMP_ variables with the cursor at the end of the line and
    // calls the function with the command, the current word and the previous one. Status 9 marks a
    // failed setup. The function's own status and stderr are dropped, and an empty COMPREPLY still
    // ends with 0.
    const std::string script =
        std::string(withBashCompletion ? "source " + std::string(kBashCompletion) + " || exit 9\n" : "") +
        "source \"$1\" || exit 9; shift\n"
        "read -r _ _ function _ < <(complete -p \"$1\") || exit 9\n"
        "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); COMP_LINE=\"$*\"; COMP_POINT=${#COMP_LINE}\n"
        "\"$function\" \"$1\" \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD - 1]}\" 2>/dev/null\n"
        "for word in \"${COMPREPLY[@]}\"; do printf '%s\\n' \"$word\"; done\n";
    // The startup files are skipped so that the user's own completions can't change the result.
    // After -c, "bash" becomes $0 and the completion file $1; the shift in the script then leaves
    // just the words, with the command as the new $1.
    std::vector<std::string> argv{"/bin/bash", "--norc", "--noprofile", "-c", script, "bash",
                                  ROVUZOZIVOZE_COMPLETION_PATH};
    argv.insert(argv.end(), words.begin(), words.end());
    const tool_testing::ProcessResult run = tool_testing::RunProcess(argv);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    const std::vector<std::string> lines = tool_testing::SplitLines(run.out);
    // The set sorts the offers and merges duplicates, so a word offered twice goes unnoticed.
    return Words(lines.begin(), lines.end());
}

// The ways the completion runs: beside bash-completion when installed, and
// sourced alone.
std::vector<bool> Ways() {
    // Without bash-completion the tests still run, once each, and nothing reports the other way as
    // skipped.
    if (std::filesystem::exists(kBashCompletion)) return {true, false};
    return {false};
}

// Sets are compared as text so that a failure prints both lists in readable form. Equal sets give
// equal text because a set iterates in sorted order.
std::string Join(const Words& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

struct CompletionCase {
    const char* name;
    // The first word is the command, whose registered function gets called, so at least two words
    // are needed. An empty last word asks for everything that fits at that place.
    std::vector<std::string> words;  // the last is the one completed
    // The whole offer, not a part of it: one extra word fails the case, and an empty set means
    // that nothing may be offered.
    Words offered;
};

class Completion : public ::testing::TestWithParam<CompletionCase> {};

TEST_P(Completion, OffersTheWordsThatFit) {
    const CompletionCase& c = GetParam();
    for (const bool withBashCompletion : Ways()) {
        EXPECT_EQ(Join(Complete(c.words, withBashCompletion)), Join(c.offered))
            << (withBashCompletion ? "with" : "without") << " bash-completion";
    }
}

// The drift test below compares this list with the server's help, so a new mode has to be added
// here too. "slow:" keeps its colon because a value follows it.
const Words kFaultModes{"silent", "close", "header-only", "reset", "split", "zero-body", "long-body", "trailing",
                        "slow:"};

// In fault_mode_after_equals the option and its value arrive as one word, "--fault=ze", while an
// interactive bash normally splits at the equals sign. The expected offer is the value alone,
// "zero-body", without the "--fault=" in front.
INSTANTIATE_TEST_SUITE_P(
    Cases, Completion,
    ::testing::Values(
        CompletionCase{"command", {"rovuzozivoze-cli", "re"}, {"remote-req"}},
        CompletionCase{"every_command",
                       {"rovuzozivoze-cli", ""},
                       {"remote-req", "test-send", "diagnose", "bench", "help", "version", "--help", "--version"}},
        CompletionCase{"help_names_a_command", {"rovuzozivoze-cli", "help", "d"}, {"diagnose"}},
        CompletionCase{"bench_request", {"rovuzozivoze-cli", "bench", "t"}, {"test-send"}},
        CompletionCase{"options_of_the_command", {"rovuzozivoze-cli", "remote-req", "3", "--te"},
                       {"--text1", "--text2", "--text3"}},
        CompletionCase{"no_options_of_another_command", {"rovuzozivoze-cli", "test-send", "1", "--te"}, {}},
        CompletionCase{"values_are_the_users", {"rovuzozivoze-cli", "remote-req", "3", "--port", ""}, {}},
        CompletionCase{"fault_modes", {"rovuzozivoze-server", "--fault", ""}, kFaultModes},
        CompletionCase{"fault_mode_begun", {"rovuzozivoze-server", "--fault", "sl"}, {"slow:"}},
        CompletionCase{"fault_mode_after_equals", {"rovuzozivoze-server", "--fault=ze"}, {"zero-body"}},
        CompletionCase{"server_option", {"rovuzozivoze-server", "--port-"}, {"--port-file"}},
        CompletionCase{"dashes_after_exec", {"rovuzozivoze-server", "--exec", ""}, {"--"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct FileOptionCase {
    const char* name;
    const char* option;
};

class CompletionFiles : public ::testing::TestWithParam<FileOptionCase> {};

TEST_P(CompletionFiles, OffersFilesForTheOption) {
    std::string pattern = (std::filesystem::temp_directory_path() / "completion-test-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so the path is taken from pattern only
    // after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path dir = pattern;
    std::ofstream(dir / "journal.jsonl").put('\n');
    // This file doesn't begin with "jo", so it shows that the offer is filtered by what was typed
    // and isn't simply the directory's content.
    std::ofstream(dir / "other").put('\n');
    for (const bool withBashCompletion : Ways()) {
        EXPECT_EQ(Join(Complete({"rovuzozivoze-server", GetParam().option, (dir / "jo").string()}, withBashCompletion)),
                  (dir / "journal.jsonl").string())
            << (withBashCompletion ? "with" : "without") << " bash-completion";
    }
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Cases, CompletionFiles,
                         ::testing::Values(FileOptionCase{"journal", "--journal"},
                                           FileOptionCase{"port_file", "--port-file"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Completion, TheCommandAfterExecIsCompletedAsACommand) {
    for (const bool withBashCompletion : Ways()) {
        const Words offered = Complete({"rovuzozivoze-server", "--exec", "--", "tru"}, withBashCompletion);
        // Only membership is tested, since the other commands that begin with "tru" depend on the
        // machine's PATH.
        EXPECT_EQ(offered.count("true"), 1u) << Join(offered);
        EXPECT_EQ(offered.count("--fault"), 0u);
    }
}

// Every long option a help text names, and -4/-6 where it has them.
Words HelpOptions(const std::string& help) {
    Words options;
    // The character before the dashes is matched outside the second group, so dashes inside a
    // longer word or a run of three don't count. The last character can't be a dash, and a
    // placeholder or "=" after the name is left out: "[--timeout SECONDS]" gives "--timeout".
    // Options mentioned in running text are collected as well.
    const std::regex option(R"((^|[^-A-Za-z0-9])(--[a-z][-a-z0-9]*[a-z0-9]))");
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it) {
        options.insert((*it)[2]);
    }
    // The pattern needs two dashes, so the short options are recognised by this exact wording in
    // the help.
    if (help.find("-4, -6") != std::string::npos) options.insert({"-4", "-6"});
    return options;
}

struct DriftCase {
    const char* name;
    // The first element only selects the tool: "server" runs the server, anything else the client.
    // The rest is passed on as arguments.
    std::vector<std::string> helpArgs;  // the tool and the arguments that print its help
    std::vector<std::string> words;     // where its options are completed, "-" last
    Words notHere;                      // named by the help, but of another request
};

class CompletionDrift : public ::testing::TestWithParam<DriftCase> {};

TEST_P(CompletionDrift, OffersEveryOptionOfTheHelpAndNoOther) {
    const DriftCase& c = GetParam();
    std::vector<std::string> args(c.helpArgs.begin() + 1, c.helpArgs.end());
    const tool_testing::ProcessResult help =
        c.helpArgs.front() == "server" ? tool_testing::RunServer(args) : tool_testing::RunCli(args);
    ASSERT_EQ(help.exitStatus, 0);
    Words expected = HelpOptions(help.out);
    for (const std::string& word : c.notHere) expected.erase(word);
    // If the help's layout changed and the pattern found next to nothing, an equally empty offer
    // would pass the comparison below; this stops the test first.
    ASSERT_GT(expected.size(), 3u) << help.out;
    for (const bool withBashCompletion : Ways()) {
        EXPECT_EQ(Join(Complete(c.words, withBashCompletion)), Join(expected))
            << (withBashCompletion ? "with" : "without") << " bash-completion";
    }
}

// The bench help covers both requests, but these options belong to remote-req alone, so the
// bench_test_send case removes them from what it expects.
const Words kTexts{"--text1", "--text2", "--text3", "--byte1", "--byte2"};

INSTANTIATE_TEST_SUITE_P(
    Cases, CompletionDrift,
    ::testing::Values(
        DriftCase{"remote_req", {"cli", "remote-req", "--help"}, {"rovuzozivoze-cli", "remote-req", "-"}, {}},
        DriftCase{"test_send", {"cli", "test-send", "--help"}, {"rovuzozivoze-cli", "test-send", "-"}, {}},
        DriftCase{"diagnose", {"cli", "diagnose", "--help"}, {"rovuzozivoze-cli", "diagnose", "-"}, {}},
        DriftCase{"bench_remote_req", {"cli", "bench", "--help"}, {"rovuzozivoze-cli", "bench", "remote-req", "-"}, {}},
        DriftCase{"bench_test_send", {"cli", "bench", "--help"}, {"rovuzozivoze-cli", "bench", "test-send", "-"},
                  kTexts},
        DriftCase{"server", {"server", "--help"}, {"rovuzozivoze-server", "-"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The modes the server's help lists under --fault ("  slow:MS  ..." as
// "slow:"), and the commands of the client's.
TEST(CompletionDrift, OffersTheFaultModesAndCommandsTheHelpLists) {
    const tool_testing::ProcessResult server = tool_testing::RunServer({"--help"});
    Words modes;
    // A mode is a lower-case name indented by exactly two spaces and followed by at least two
    // more, with an upper-case placeholder left out of the group. Option lines begin with a dash
    // and don't match, but any other list in the help laid out this way would be taken for modes.
    const std::regex mode(R"(\n  ([a-z][-a-z]*:?)[A-Z]* {2,})");
    for (auto it = std::sregex_iterator(server.out.begin(), server.out.end(), mode); it != std::sregex_iterator();
         ++it) {
        modes.insert((*it)[1]);
    }
    EXPECT_EQ(Join(modes), Join(kFaultModes));

    const tool_testing::ProcessResult cli = tool_testing::RunCli({"--help"});
    // These two are set by hand because the pattern below accepts only names that begin with a
    // letter.
    Words commands{"--help", "--version"};
    // Commands stand at the start of a line with at least two spaces after them, which keeps out
    // wrapped prose, where a single space follows the first word. The leading newline means that
    // the first line of the output can't match.
    const std::regex command(R"(\n([a-z][-a-z]*) {2,})");
    for (auto it = std::sregex_iterator(cli.out.begin(), cli.out.end(), command); it != std::sregex_iterator(); ++it) {
        commands.insert((*it)[1]);
    }
    for (const bool withBashCompletion : Ways()) {
        EXPECT_EQ(Join(Complete({"rovuzozivoze-server", "--fault", ""}, withBashCompletion)), Join(modes));
        EXPECT_EQ(Join(Complete({"rovuzozivoze-cli", ""}, withBashCompletion)), Join(commands));
    }
}

}  // namespace
