// The real machine: the terminal, the host's file system from the process's
// current directory, execv for starting programs.
#pragma once

#include <memory>

#include "platform/host.h"
#include "platform/machine.h"

namespace talmero {

// Builds the real machine, runs the program on it and returns its exit
// status. A machine that cannot be built (no terminal) is reported on
// standard error with status 2.
int RunOnRealMachine(int (*program)(Machine&));

}  // namespace talmero
