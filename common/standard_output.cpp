// Kept apart from the rest of the command line: it flushes std::cout, and a
// program that links <iostream> makes the C++ library's standard streams
// and locales before main(), which the programs with screens do without.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "common/command_line.h"

namespace talmero {

bool StandardOutputWritten(const std::string& program, std::ostream& err) {
  errno = 0;
  std::cout.flush();
  bool written = std::cout.good() && std::fflush(stdout) == 0 && !std::ferror(stdout);
  int reason = errno;
  if (!written && reason == 0) {
    // The write that failed was earlier and its reason is gone: one more
    // try of what is still held, or of nothing, tells it again.
    std::clearerr(stdout);
    if (std::fputc('\n', stdout) == EOF || std::fflush(stdout) != 0) reason = errno;
  }
  written = std::fclose(stdout) == 0 && written;
  if (written) return true;
  if (reason == 0) reason = errno;
  err << program << ": cannot write the standard output: " << (reason != 0 ? std::strerror(reason) : "write error")
      << "\n";
  return false;
}

}  // namespace talmero
