// The real machine: the terminal, the host's file system from the process's
// current directory, execv for starting programs.
#pragma once

#include <memory>
#include <string>

#include "platform/host.h"
#include "platform/machine.h"

namespace talmero {

// Builds the real machine, runs the program on it and returns its exit
// status. A machine that cannot be built (no terminal, a bad setting) is
// reported on standard error, after the program's name, with status 2.
int RunOnRealMachine(const std::string& name, int (*program)(Machine&));

}  // namespace talmero
