// SPDX-License-Identifier: MIT
// Elsewhere than on Linux no process can have a services database of its
// own, so --exec is refused when the command line is read.
#include "server/command_child.h"

namespace server {

bool CommandChildSupported() { return false; }

std::string CommandChild::Start(const std::vector<std::string>&, std::uint16_t, int* failStatus) {
    *failStatus = 1;
    return "--exec: runs a command only on Linux";
}

void CommandChild::Signal(int) {}

int CommandChild::Wait() { return 1; }

}  // namespace server
