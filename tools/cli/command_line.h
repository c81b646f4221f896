/* SPDX-License-Identifier: MIT */
// The program's arguments as UTF-8 text on every platform.
#pragma once

#include <string>
#include <vector>

namespace cli {

// The arguments after the program name. On POSIX: argv's bytes as the
// caller passed them. On Windows argv is in the ANSI code page, which turns
// every character outside it into '?' (and é into CP1252's E9): the wide
// command line is read instead and converted to UTF-8, so a text reaches
// the service as the same bytes as on Linux.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

}  // namespace cli
