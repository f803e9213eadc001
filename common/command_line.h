// The command line of the programs: every one answers --help and --version
// before anything else happens, and the utilities and the main program take
// no other argument.
#pragma once

#include <ostream>
#include <string>

#include "platform/printable.h"  // Printable

namespace talmero {

// The version of the suite, as every program's --version shows it.
const char* Version();

// The help text of a program (its --help; the manual page is made from the
// same text), or an empty text for a name that has none.
std::string HelpText(const std::string& program);

// Answers the command line of a program that takes no arguments for its
// work. Returns -1 when there are no arguments (the program goes on);
// otherwise the program ends with the returned status: 0 after --help (the
// help text on out) or --version; 2 after any other argument, named in one
// line on err; 1 when out cannot be written (the reason on err).
int AnswerCommandLine(const std::string& program, int argc, const char* const* argv, std::ostream& out,
                      std::ostream& err);
// The same on the standard output and error, which are made only when there
// are arguments to answer (platform/standard_streams.h).
int AnswerCommandLine(const std::string& program, int argc, const char* const* argv);

// The --version line of a program.
std::string VersionLine(const std::string& program);

// An argument as it may be shown in a message: between single quotes, every
// byte outside printable ASCII written as \xNN.
std::string QuotedArgument(const std::string& argument);

// Flushes standard output and reports on err when what was written there did
// not arrive (a full disk, a closed descriptor): returns false then.
bool StandardOutputWritten(const std::string& program, std::ostream& err);

}  // namespace talmero
