// The verbs snapshots and restore of talmero-data (and repair, in
// tools/repair.h): each takes the arguments after the verb, finds DIR through
// files, writes its output to out and its messages to err, and returns the
// exit status:
//   snapshots DIR           0 listed (also none); 2 bad usage, DIR cannot be read or is in use
//   restore DIR [ID] [--force]
//                           0 restored; 1 no such snapshot, a damaged one, or one that would
//                           break a rule that holds now (without --force), or a file that
//                           cannot be written; 2 bad usage, DIR cannot be read or is in use
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "common/snapshots.h"
#include "platform/files.h"

namespace talmero {

int SnapshotsCommand(FileSystem& files, const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RestoreCommand(FileSystem& files, const SnapshotOptions& options, const std::vector<std::string>& args,
                   std::ostream& out, std::ostream& err);

// The files of a snapshot in one line: "bals.dta anals.dta", the index files
// counted ("44 index files"), the files made new after "made new:".
std::string SnapshotFilesText(const Snapshot& snapshot);

// Makes DIR the current directory of files and holds it exclusively, with
// an interrupted replacement completed: what every command that writes does
// first. False, with the reason on err, when DIR cannot be entered or another
// program holds it.
bool HoldDirectory(FileSystem& files, const std::string& directory, std::ostream& err,
                   std::unique_ptr<DirectoryLock>& lock);

}  // namespace talmero
