// SPDX-License-Identifier: MIT
// A real session on loopback, captured and read with the commands of
// docs/wire-format.md: the client's requests to the stand-in service (one of them with
// the reply split into 1-byte segments) decode frame by frame.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/sandbox.h"
#include "support/server_process.h"
#include "support/tshark_run.h"

namespace {

using tool_testing::RunCli;
using tool_testing::RunProcess;
using tool_testing::ServerProcess;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The command lines of docs/wire-format.md's first shell block in `section`,
// without their trailing comments.
std::vector<std::string> PageCommands(const std::string& section) {
    const std::string readme = ReadFile(ROVUZOZIVOZE_WIRE_FORMAT_PAGE);
    const std::size_t at = readme.find(section);
    const std::size_t open = readme.find("```sh\n", at);
    const std::size_t close = readme.find("```", open + 6);
    if (at == std::string::npos || open == std::string::npos || close == std::string::npos) return {};
    std::vector<std::string> commands;
    std::istringstream block(readme.substr(open + 6, close - open - 6));
    for (std::string line; std::getline(block, line);) {
        const std::size_t comment = line.find("  #");
        if (comment != std::string::npos) line.erase(comment);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (!line.empty()) commands.push_back(line);
    }
    return commands;
}

// A connection attempt to 127.0.0.1:`port` while nothing listens there: a
// SYN and its RST on the wire, no payload, so the dissector never sees it.
// False when the attempt could not be made or was accepted.
bool Knock(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    close(fd);
    return connected != 0;
}

// dumpcap's running count on stderr ("\rPackets: N "), written each time it
// has flushed new packets to the file; 0 before the first.
unsigned PacketsCounted(const std::string& log) {
    const std::string label = "Packets: ";
    unsigned most = 0;
    for (std::size_t at = log.find(label); at != std::string::npos; at = log.find(label, at + 1)) {
        unsigned count = 0;
        for (std::size_t i = at + label.size(); i < log.size() && log[i] >= '0' && log[i] <= '9'; ++i)
            count = count * 10 + static_cast<unsigned>(log[i] - '0');
        most = std::max(most, count);
    }
    return most;
}

// The first of `commands` that runs `program` (after any VAR=value).
std::string Running(const std::vector<std::string>& commands, const std::string& program) {
    for (const std::string& command : commands) {
        std::istringstream words(command);
        std::string word;
        while (words >> word && word.find('=') != std::string::npos) {
        }
        if (command.substr(command.find(word)).starts_with(program + " ")) return command;
    }
    return "";
}

TEST(DissectorCapture, TheReadmeCommandsCaptureAndDecodeASessionOfTheTools) {
    if (const std::string reason = tool_testing::TsharkUnusableReason(); !reason.empty()) GTEST_SKIP() << reason;
    if (!std::filesystem::exists(ROVUZOZIVOZE_DUMPCAP_PATH)) GTEST_SKIP() << "dumpcap is not installed";
    tool_testing::ScratchHome home;
    const std::vector<std::string> commands = PageCommands("## Seeing the frames on the wire");
    const std::string capture = Running(commands, "dumpcap");
    const std::string read = Running(commands, "tshark -r");
    ASSERT_FALSE(capture.empty()) << "docs/wire-format.md should show the dumpcap line";
    ASSERT_FALSE(read.empty()) << "docs/wire-format.md should show the tshark -r line";
    // The page's paths are relative to the source tree and its build/;
    // the capture file goes to the scratch directory.
    std::filesystem::create_directory_symlink(std::filesystem::path(ROVUZOZIVOZE_SOURCE_DIR) / "tools",
                                              home.Dir() + "/tools");
    std::filesystem::create_directory_symlink(ROVUZOZIVOZE_BINARY_DIR, home.Dir() + "/build");
    const std::string log = home.Dir() + "/dumpcap.log";
    const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(logFd, 0);
    const pid_t dumpcap = tool_testing::Spawn({"/bin/bash", "-c", "cd '" + home.Dir() + "' && exec " + capture}, logFd, logFd);
    close(logFd);
    // dumpcap names the interface once it captures; without the right to
    // capture on loopback it ends instead.
    bool capturing = false;
    for (int i = 0; i < 100 && !capturing; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        capturing = ReadFile(log).find("Capturing on") != std::string::npos;
        if (!capturing && waitpid(dumpcap, nullptr, WNOHANG) == dumpcap) break;
    }
    if (!capturing) {
        kill(dumpcap, SIGKILL);
        tool_testing::WaitForExit(dumpcap, 5000);
        GTEST_SKIP() << "dumpcap cannot capture on lo here: " << ReadFile(log);
    }
    // "Capturing on" comes before the capture really starts: knock on the
    // service port until dumpcap counts a packet, so the session below is
    // captured from its first packet. The knocks carry no payload and the
    // decoded rows leave them out.
    bool live = false, knocked = true;
    for (int knock = 0; knock < 40 && knocked && !live; ++knock) {
        knocked = Knock(testing_support::ServicePort());
        for (int i = 0; i < 10 && knocked && !live; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            live = PacketsCounted(ReadFile(log)) > 0;
        }
    }
    if (!live) {
        kill(dumpcap, SIGKILL);
        tool_testing::WaitForExit(dumpcap, 5000);
        FAIL() << (knocked ? "dumpcap says it captures on lo but counted none of 40 knocks in 20 s: "
                           : "a knock on the service port was not refused: ")
               << ReadFile(log);
    }

    {
        ServerProcess server({"--value", "5"});
        EXPECT_EQ(RunCli({"remote-req", "3", "--text1", "ab", "--text3", "xyz", "--byte1", "1", "--byte2", "7"}).out, "5\n");
        EXPECT_EQ(RunCli({"test-send", "1", "2", "3", "-1"}).out, "0\n");
    }
    {
        ServerProcess server({"--value", "5", "--fault", "split"});
        EXPECT_EQ(RunCli({"remote-req", "3", "--text1", "ab", "--text3", "xyz", "--byte1", "1", "--byte2", "7"}).out, "5\n");
    }
    // Time for the last packets to pass through the capture buffer.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(dumpcap, SIGINT);
    ASSERT_EQ(tool_testing::WaitForExit(dumpcap, 10000), 0) << ReadFile(log);

    // As yourself, as docs/wire-format.md says: Wireshark ignores WIRESHARK_PLUGIN_DIR for root.
    const tool_testing::ProcessResult shown =
        RunProcess(tool_testing::AsOrdinaryUser({"/bin/bash", "-c", "cd '" + home.Dir() + "' && " + read}));
    EXPECT_EQ(shown.exitStatus, 0) << shown.err;
    for (const char* info : {"remote request 3 \"ab\" \"\" \"xyz\" 1 7", "reply 5", "test-send 1 2 3 -1", "reply 0"})
        EXPECT_NE(shown.out.find(info), std::string::npos) << info << " not in:\n" << shown.out;

    const auto rows = tool_testing::TsharkFields(
        home.Dir() + "/session.pcapng", "rovuzozivoze",
        {"frame.number", "_ws.col.Info", "rovuzozivoze.direction", "rovuzozivoze.reply_in", "rovuzozivoze.request_in",
         "rovuzozivoze.malformed", "tcp.len"});
    ASSERT_EQ(rows.size(), 6u) << shown.out;
    const char* const infos[] = {"remote request 3 \"ab\" \"\" \"xyz\" 1 7", "reply 5", "test-send 1 2 3 -1", "reply 0",
                                 "remote request 3 \"ab\" \"\" \"xyz\" 1 7", "reply 5"};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        ASSERT_EQ(row.size(), 7u);
        EXPECT_EQ(row[1], infos[i]);
        const bool request = i % 2 == 0;
        EXPECT_EQ(row[2], request ? "request" : "reply");
        // Each request links to its reply and back.
        EXPECT_EQ(row[request ? 3 : 4], rows[request ? i + 1 : i - 1][0]);
        EXPECT_EQ(row[5], "");
    }
    EXPECT_EQ(rows[1][6], "10");  // the reply in one segment
    EXPECT_EQ(rows[5][6], "1");   // the split reply: its last byte completes it
}

}  // namespace
