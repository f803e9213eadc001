// talmero-data show: the data files of a set of accounts in readable form.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/files.h"

namespace talmero {

// The files that show knows, in the order it shows them (the index files
// come between chqnos.dta and categs.dat).
std::vector<std::string> ShownFileNames();

enum class ShowResult {
  kShown,
  kNotThere,     // the one file asked for is absent or cannot be read
  kUnknownName,  // the name is no data file of a set of accounts
};

// Writes every data file of the set in the current directory of files to
// out, or only the file named by only (any case). Absent files are named as
// absent; damaged, truncated and oversized ones are shown as far as they go,
// with a note. Never writes to the files.
ShowResult ShowAccounts(FileSystem& files, const std::string& only, std::ostream& out);

}  // namespace talmero
