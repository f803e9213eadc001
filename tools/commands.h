// The verbs show, check and export of talmero-data. Each takes the
// arguments after the verb, finds DIR through files (which it leaves with
// DIR as its current directory), writes its output to out and its messages
// to err, and returns the exit status (DIR in use by a utility counts as
// cannot be read):
//   show DIR [FILE]               0 shown; 1 FILE is not there; 2 bad usage or DIR cannot be read
//   check DIR                     0 every rule holds; 1 a rule fails; 2 DIR cannot be read or holds no accounts
//   export DIR --format csv|json  0 exported; 1 accs.dta or bals.dta cannot be read; 2 bad usage or DIR cannot be read
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/files.h"

namespace talmero {

int ShowCommand(FileSystem& files, const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int CheckCommand(FileSystem& files, const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int ExportCommand(FileSystem& files, const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

extern const char kShowUsage[];
extern const char kCheckUsage[];
extern const char kExportUsage[];

}  // namespace talmero
