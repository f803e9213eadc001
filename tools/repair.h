// talmero-data repair DIR [--dry-run]: the repairs that check names, run in
// its order (reorder, rebuild, recount) with the utilities' own rules and
// without their screens, under the exclusive lock and after a snapshot of
// every file they may replace; then check again. --dry-run runs the same
// repairs on a view of the directory held in memory, so that nothing is
// written (not a byte, not a time), and prints what they would change.
//
// Exit status: 0 every rule holds afterwards; 1 something remains that no
// utility repairs, or that repair cannot (amend's year and start date: they
// are typed by the user), named as check names it, or a file could not be
// written; 2 bad usage, DIR cannot be read, holds no set of accounts or is in
// use.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "common/snapshots.h"
#include "platform/files.h"

namespace talmero {

int RepairCommand(FileSystem& files, const SnapshotOptions& options, const std::vector<std::string>& args,
                  std::ostream& out, std::ostream& err);

}  // namespace talmero
