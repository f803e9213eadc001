// A complete, consistent sample set of accounts for trying the utilities.
#pragma once

#include <string>
#include <vector>

#include "common/transactions.h"
#include "platform/files.h"

namespace talmero {

struct DemoOptions {
  std::string program_dir = "C:\\TALMERO\\";  // ProgramDir of config.dat (at most 40 bytes)
  std::string password = "demo";
  int scramble_offset = 5;
};

// What makes program_dir unfit for config.dat's ProgramDir ("is longer than
// 40 characters", "holds a control character"), or an empty text.
std::string ProgramDirProblem(const std::string& program_dir);

// The transactions of the demo year, in the order they stand in accs.dta
// (records 2 onwards).
std::vector<TransactionRecord> DemoTransactions();

// Writes every data file of the demo set into the current directory of files,
// which must hold no data file yet. Throws PlatformError on failure.
void WriteDemoAccounts(FileSystem& files, const DemoOptions& options);

}  // namespace talmero
