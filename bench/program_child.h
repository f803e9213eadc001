// The child of forkpty, made ready to run a program of the suite on the
// demo accounts as a user's terminal would: in the accounts directory, an
// xterm of 256 colours, UTF-8, the test machine's drive root, and no size
// or multiplexer left in the environment to override the pseudo-terminal's.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include "platform/testing/test_machine.h"

namespace talmero::bench {

inline void PrepareProgramChild(const testing::TestMachine& tm) {
  if (::chdir(tm.accounts().c_str()) != 0) ::_exit(127);
  ::setenv("TERM", "xterm-256color", 1);
  ::setenv("LANG", "C.UTF-8", 1);
  ::setenv("TALMERO_DRIVE_ROOT", tm.root().c_str(), 1);
  ::unsetenv("LINES");
  ::unsetenv("COLUMNS");
  ::unsetenv("TMUX");
}

}  // namespace talmero::bench
