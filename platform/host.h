// The host as a program without a terminal sees it: the platform settings
// from the environment and the file system at the current directory. It
// needs no terminal and no drawing library, so that the command-line tools
// link neither.
#pragma once

#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/machine.h"

namespace talmero {

// The platform settings from the environment (TALMERO_DRIVE_ROOT,
// TALMERO_GRAPHICS, TALMERO_CHART_DIR, TALMERO_SCRAMBLE_OFFSET,
// TALMERO_PASSTHROUGH checked, TALMERO_SNAPSHOTS).
PlatformSettings ReadPlatformSettings();

// The host file system at the process's current directory, for the
// command-line tools that need no terminal.
std::unique_ptr<FileSystem> HostFileSystem();

// The process's current directory as a host path.
std::string HostWorkingDirectory();

}  // namespace talmero
