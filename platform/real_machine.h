// The real machine: the terminal, the host's file system from the process's
// current directory, execv for starting programs.
#pragma once

#include <memory>
#include <string>

#include "platform/host.h"
#include "platform/machine.h"

namespace talmero {

class Terminal;

// What gives the real machine its display, on the terminal it runs on.
// Pictures it saves go through files.
using DisplayMaker = std::unique_ptr<Display> (*)(Terminal& terminal, Console& console, FileSystem& files,
                                                  const PlatformSettings& settings);

// Builds the real machine with the display make_display gives, runs the
// program on it and returns its exit status. A machine that cannot be built
// (no terminal, a bad setting) is reported on standard error, after the
// program's name, with status 2.
int RunOnTerminal(const std::string& name, int (*program)(Machine&), DisplayMaker make_display);

// The real machine of a program that shows no graphics: its display has
// the text mode only, so the program needs no drawing library.
int RunOnRealMachine(const std::string& name, int (*program)(Machine&));

}  // namespace talmero
