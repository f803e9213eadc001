// The program frame that every utility shares: start-up, the hand-back to the
// main program and the error report, around the context of a run.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/context.h"
#include "common/screen_kit.h"
#include "platform/machine.h"

namespace talmero {

inline constexpr char kMainProgram[] = "talmero";

// Adds files to those the run's snapshot is to keep, before the step that
// takes it (a flow that knows early what it will change, ahead of a shared
// routine that writes first).
void PlanSnapshot(Context& context, const std::vector<SnapshotFile>& files);
// Called right before the run first replaces or removes a file of the set:
// the first call takes the run's one snapshot (common/snapshots.h) of the
// files planned and those named, as many as TALMERO_SNAPSHOTS keeps; a later
// call only makes sure the files it names are in it. A failure throws
// PlatformError with no file of the set changed.
void KeepSnapshot(Context& context, const std::vector<SnapshotFile>& files);
// As KeepSnapshot, with the files of the snapshots it retired handed over
// (RetiredFiles) for the run to take over as the files it makes new, and
// then remove.
RetiredFiles KeepSnapshotHandingOverRetired(Context& context, const std::vector<SnapshotFile>& files);
// As KeepSnapshot, for a run that next puts its files in place through
// temporaries (PutInPlace): the snapshot is taken whole, and the one sync
// that puts it on the disk under its name waits for the returned
// PendingSnapshot's Finish, which the run has PutInPlace call once the
// temporaries are synced, before anything is replaced. Where the run's
// snapshot was taken before, Finish does nothing.
PendingSnapshot KeepSnapshotUntilDecided(Context& context, const std::vector<SnapshotFile>& files);

// ReadSettings into the context, with ProgramPath.
void ReadSettings(Context& context);

// Which function keys a program programs at start-up.
enum class FunctionKeys {
  kNone,     // the index rebuild
  kAbandon,  // F1 delivers "~"
  kAbandonAndSave,  // and F2 delivers code 19 (the start-balance programs)
};
// Completes (or discards) a replacement of several files that an earlier
// program left half done in the current directory, holding the directory
// alone meanwhile. False, with nothing done, when another program holds it.
bool CompleteInterruptedCommit(FileSystem& files);

// The lock on the accounts directory (exclusive for a program that writes its
// files, shared for one that only reads them), then an interrupted
// replacement completed. When another program holds a lock that stands in the
// way, the program says so, waits for a key and returns to the main program
// with nothing changed (its window drawn with the program's shadow rule).
// StartUp does this itself unless it was done before.
void HoldAccounts(Context& context, LockKind lock, Shadow shadow);

// The start-up sequence: the lock on the accounts directory (exclusive for a
// program that writes its files, shared for one that only reads them), an
// interrupted replacement completed, then function keys, ReadSettings,
// HighlightFore. When another program holds a
// lock that stands in the way, the program says so, waits for a key and
// returns to the main program with nothing changed.
void StartUp(Context& context, FunctionKeys keys, LockKind lock = LockKind::kExclusive);

// Stops the program with a PlatformError before it writes anything when one
// of the files it is going to replace or delete could not be (a file the
// user may not write, a sticky shared directory where the file belongs to
// another user): names as the program names them, and with index_files
// every "*.ind" file of the directory too. A link counts at its final
// target.
void RequireReplaceable(Context& context, const std::vector<std::string>& names, bool index_files = false);

// A utility started in a directory that holds none of config.dat, YEAR.dta,
// HEADS.dat, bals.dta and accs.dta: the program frame says so and ends with
// status 2 before the flow starts, so nothing is created.
struct NotAnAccountsDirectory {
  std::string directory;
};

// A program that cannot begin its work here (a program directory that does
// not resolve, a program of the suite it cannot start): the frame writes the
// program's name and the text, which says what was tried and what to do,
// and ends with status 2 before anything is read or written.
struct CannotStart {
  std::string text;
};

// The host directory where the sets of accounts are, where a new year's set
// is made: what ProgramDir names (a DOS path below the drive root, a host
// path, or a path from the accounts directory), or, when ProgramDir is
// empty, the directory that holds the current set. Throws CannotStart,
// naming ProgramDir, the host path it resolves to and the setting that maps
// it, when that is not a directory or lies in the accounts directory.
std::string SetsDirectory(Context& context);

// The host path of a program of the suite (the main program or a utility):
// in the package's own program directory, never where a set of accounts
// could put one. Throws PlatformError naming the path and the reason when
// it is not there or others than its owner and root could have replaced it.
std::string FindSuiteProgram(Context& context, const std::string& name);
// FindSuiteProgram of each name in turn, up to the first refused (thrown):
// the programs' directory is looked at once for all of them.
std::vector<std::string> FindSuitePrograms(Context& context, const std::vector<std::string>& names);

// Starts the main program "talmero" of the package's program directory in
// the current directory, in place of the running program. Does not return.
// The caller has closed its files.
[[noreturn]] void ReturnToMain(Context& context);

// Runs a program's flow on a machine: the program frame. A utility (any
// program but the main program) outside an accounts directory ends at once
// with status 2 (NotAnAccountsDirectory). A failure that the
// flow does not trap (PlatformError, an amount overflow, any other error)
// gives the terminal back, writes the error report naming it and ends with
// status 1, without starting the main program. The end of keyboard input ends
// with status 3. A flow that starts another program never returns here on
// the real machine; on the test machine the recorded start ends the run with
// status 0.
int RunProgram(Machine& machine, const std::string& name, const std::function<void(Context&)>& flow);

}  // namespace talmero
