// The real machine: the terminal, the host's file system from the process's
// current directory, execv for starting programs.
#pragma once

#include <memory>

#include "platform/machine.h"

namespace talmero {

// The platform settings from the environment (TALMERO_DRIVE_ROOT,
// TALMERO_GRAPHICS, TALMERO_CHART_DIR, TALMERO_SCRAMBLE_OFFSET,
// TALMERO_PASSTHROUGH checked, TALMERO_SNAPSHOTS).
PlatformSettings ReadPlatformSettings();

// The host file system at the process's current directory, for the
// command-line tools that need no terminal.
std::unique_ptr<FileSystem> HostFileSystem();

// Builds the real machine, runs the program on it and returns its exit
// status. A machine that cannot be built (no terminal) is reported on
// standard error with status 2.
int RunOnRealMachine(int (*program)(Machine&));

}  // namespace talmero
