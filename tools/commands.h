// The verbs show, check and export of talmero-data. Each takes the
// arguments after the verb, finds DIR through files (which it leaves with
// DIR as its current directory), writes its output to out and its messages
// to err, and returns the exit status (DIR in use by a utility counts as
// cannot be read):
//   show DIR [FILE]               0 shown; 1 FILE is not there; 2 bad usage, DIR cannot be read or holds no accounts
//   check DIR [--format text|json]
//                                 0 every rule holds; 1 a rule fails; 2 bad usage, DIR cannot be read or holds no accounts
//   export DIR --format csv|json|ledger [--commodity SYMBOL]
//   export DIR1 DIR2 ... --format ledger [--commodity SYMBOL]
//                                 years carried forward as one journal; 1 also when the years do not meet
//                                 0 exported; 1 accs.dta or bals.dta cannot be read; 2 bad usage or DIR cannot be read
// -h or --help among the arguments writes the help text to out (status 0).
// A usage error is one line on err that names the word at fault.
#pragma once

#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "platform/files.h"

namespace talmero {

int ShowCommand(FileSystem& files, const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int CheckCommand(FileSystem& files, const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int ExportCommand(FileSystem& files, const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// An option of a command, given as --name=value, --name value or --name.
struct OptionSpec {
  const char* name;
  bool takes_value;
};

struct ParsedArguments {
  std::map<std::string, std::string> options;  // by name; a flag has an empty value
  std::vector<std::string> operands;           // the other words, in their order
  bool help = false;                           // -h or --help was given
};

// Parses the words after a command with getopt_long: the options in specs,
// -h and --help, options before, between or after the operands, "--" ending
// the options (with stop_at_operand, the first operand ends them too). A
// usage error is written to err, naming the word, and gives no result.
std::optional<ParsedArguments> ParseArguments(const std::vector<std::string>& args, std::span<const OptionSpec> specs,
                                              std::ostream& err, bool stop_at_operand = false);

// Writes "talmero-data: " + what + a pointer to --help to err; returns 2.
int UsageError(std::ostream& err, const std::string& what);

}  // namespace talmero
