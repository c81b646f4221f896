/* SPDX-License-Identifier: MIT */
// The texts of rovuzozivoze-cli's help: the synopsis printed after a usage
// error, the whole program's help and each command's own.
#pragma once

#include <string>

#include "cli/cli_arguments.h"

namespace cli {

// Every form of the command line; several lines, ending in a newline.
extern const char kSynopsis[];

// The synopsis, the commands and the exit statuses (--help, -h, help).
std::string ProgramHelp();

// One command's synopsis, what it does, each of its options and its exit
// statuses (COMMAND --help, help COMMAND). `command` is RemoteReq,
// TestSend or Diagnose.
std::string CommandHelp(Command command);

}  // namespace cli
