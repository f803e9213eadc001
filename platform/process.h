// Starting the main program in place of the running one, and ending.
#pragma once

#include <string>

namespace talmero {

// Thrown by the test machine's process when a program starts another or
// ends, so that nothing after that point runs. Not an error: the program
// frame turns it into the run's outcome. The real process never throws it.
struct ProcessEnded {
  int status = 0;
};

class Process {
 public:
  virtual ~Process() = default;
  // Replaces the running program by the executable at host path program,
  // started in host directory directory with no arguments. The terminal is
  // given back first. Does not return; throws PlatformError when the program
  // cannot be started.
  [[noreturn]] virtual void Replace(const std::string& program, const std::string& directory) = 0;
  // Ends the running program with this status. Does not return.
  [[noreturn]] virtual void Exit(int status) = 0;
};

}  // namespace talmero
