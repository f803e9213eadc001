/*
 * Answers the command line before a program starts its work and turns the outcome into an exit
 * status, or -1 to go on. The answer is written to out and then flushed, so that a failed write
 * changes the status.
 */
#include "common/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "platform/standard_streams.h"
#include "talmero/version.h"

namespace talmero {

const char* Version() { return kTalmeroVersion; }

std::string VersionLine(const std::string& program) {
  return program + " (TALMERO utilities) " + Version() + "\n";
}

std::string QuotedArgument(const std::string& argument) { return "'" + Printable(argument) + "'"; }

namespace {

// Flushes out; false, with the reason on err, when it could not be written.
bool Flushed(const std::string& program, std::ostream& out, std::ostream& err) {
  // Cleared so that an older error is not reported as the reason; if it is still 0 after a
  // failure, the text is just "write error".
  errno = 0;
  out.flush();
  if (out) return true;
  const int reason = errno;
  err << program << ": cannot write the standard output: " << (reason != 0 ? std::strerror(reason) : "write error")
      << "\n";
  return false;
}

}  // namespace

int AnswerCommandLine(const std::string& program, int argc, const char* const* argv, std::ostream& out,
                      std::ostream& err) {
  if (argc <= 1) return -1;
  // All arguments are checked before anything is printed: --help followed by an unknown one gives
  // status 2 and no help text.
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument != "--help" && argument != "--version") {
      err << program << ": unknown argument " << QuotedArgument(argument) << " (the program takes none; see "
          << program << " --help)\n";
      return 2;
    }
  }
  // The first argument alone decides: --version --help prints the version line.
  out << (std::string(argv[1]) == "--help" ? HelpText(program) : VersionLine(program));
  return Flushed(program, out, err) ? 0 : 1;
}

int AnswerCommandLine(const std::string& program, int argc, const char* const* argv) {
  if (argc <= 1) return -1;
  return AnswerCommandLine(program, argc, argv, StandardOutput(), StandardError());
}

}  // namespace talmero
