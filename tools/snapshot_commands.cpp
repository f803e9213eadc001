/*
 * Lists the snapshots of a directory of accounts and puts one of them back. A restore holds the
 * directory exclusively, chooses a snapshot, opens all its files, and checks the set as it is and
 * as it would become before anything is written. It then takes a snapshot of what it will replace,
 * puts the kept files in place and last removes those that did not exist at the time. Problems
 * found before that second snapshot end the restore with the accounts' files as they were.
 */
#include "tools/snapshot_commands.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <set>

#include "common/commit_record.h"
#include "common/put_in_place.h"
#include "common/command_line.h"
#include "platform/error.h"
#include "platform/forwarding_files.h"
#include "tools/account_files.h"
#include "tools/check.h"
#include "tools/commands.h"

namespace talmero {

namespace {

// Changes only the letters A to Z, whatever the locale, and leaves other bytes alone. File names
// are compared through it, so that "ACCS.DTA" and "accs.dta" count as one file.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Names stand in the order given, except that index files come last: one by its name, several as a
// count. An empty list gives an empty text, which the callers test for.
std::string NamesText(const std::vector<std::string>& names) {
  std::string text;
  int indexes = 0;
  for (const std::string& name : names) {
    if (IsIndexFileName(name)) {
      ++indexes;
      continue;
    }
    text += (text.empty() ? "" : " ") + name;
  }
  if (indexes == 1) {
    for (const std::string& name : names)
      if (IsIndexFileName(name)) text += (text.empty() ? "" : " ") + name;
  } else if (indexes > 1) {
    text += (text.empty() ? "" : " ") + std::to_string(indexes) + " index files";
  }
  return text;
}

// The set as it will be once the snapshot's files are back: the files it
// kept read from it, the files it names as made new gone. Only reads go
// through it (check).
class RestoredView : public ForwardingFileSystem {
 public:
  // The maps are keyed by lower-case name, so each lookup must pass its name through Lower first.
  // The constructor copies the names and paths it needs and keeps no reference to the snapshot.
  RestoredView(FileSystem& files, const Snapshot& snapshot) : ForwardingFileSystem(files) {
    for (const Snapshot::Kept& kept : snapshot.files) {
      from_[Lower(kept.name)] = SnapshotPath(snapshot, kept.name);
      names_[Lower(kept.name)] = kept.name;
    }
    for (const std::string& name : snapshot.absent) gone_.insert(Lower(name));
  }
  std::unique_ptr<File> Open(const std::string& name, OpenMode mode) override {
    // A file that the restore would remove has to fail as a missing file does, even though it is
    // still on the disk.
    if (gone_.count(Lower(name)) != 0) throw SystemError("open for reading", name, ENOENT);
    return ForwardingFileSystem::Open(Source(name), mode);
  }
  bool Exists(const std::string& name) override {
    if (gone_.count(Lower(name)) != 0) return false;
    return ForwardingFileSystem::Exists(Source(name));
  }
  bool IsLink(const std::string& name) override {
    // What stands under a kept or removed name now says nothing about the restored file, so the
    // current link is not looked at.
    if (gone_.count(Lower(name)) != 0 || from_.count(Lower(name)) != 0) return false;
    return ForwardingFileSystem::IsLink(name);
  }
  std::string Resolve(const std::string& path) override { return ForwardingFileSystem::Resolve(Source(path)); }
  std::string FinalTarget(const std::string& path) override {
    return ForwardingFileSystem::FinalTarget(Source(path));
  }
  // Only the current directory holds the set, so other directories are listed unchanged. If it now
  // holds bals.dta and accs2.dta, and the snapshot kept bals.dta and anals.dta and names accs2.dta
  // as made new, the result is bals.dta, anals.dta.
  std::vector<std::string> ListFiles(const std::string& directory) override {
    std::vector<std::string> names = ForwardingFileSystem::ListFiles(directory);
    if (directory != ".") return names;
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const std::string& name : names)
      if (gone_.count(Lower(name)) == 0 && seen.insert(Lower(name)).second) out.push_back(name);
    // Adds kept files that are missing from the directory today; those already listed were entered
    // in seen and are not repeated.
    for (const auto& [lower, name] : names_)
      if (seen.insert(lower).second) out.push_back(name);
    return out;
  }

 private:
  // A name the snapshot did not keep comes back unchanged and is read from the directory itself.
  std::string Source(const std::string& name) const {
    const auto found = from_.find(Lower(name));
    return found == from_.end() ? name : found->second;
  }
  std::map<std::string, std::string> from_;   // lower-case name -> the snapshot's file
  std::map<std::string, std::string> names_;  // lower-case name -> as kept
  std::set<std::string> gone_;
};

// Several failures of one rule become one entry, so a comparison of two reports asks which rules
// fail and not in how many places.
std::set<std::string> FailingRules(const CheckReport& report) {
  std::set<std::string> rules;
  for (const RuleFailure& failure : report.failures) rules.insert(failure.rule);
  return rules;
}

}  // namespace

std::string SnapshotFilesText(const Snapshot& snapshot) {
  std::vector<std::string> kept;
  for (const Snapshot::Kept& file : snapshot.files) kept.push_back(file.name);
  std::string text = NamesText(kept);
  // The separator is needed only after kept files: a snapshot with nothing but new files starts
  // with "made new:", and one with neither gives "no files".
  if (!snapshot.absent.empty())
    text += std::string(text.empty() ? "" : "; ") + "made new: " + NamesText(snapshot.absent);
  return text.empty() ? "no files" : text;
}

// The lock is handed out through the parameter, because it must last as long as the caller's work;
// it ends when the caller's pointer is destroyed.
bool HoldDirectory(FileSystem& files, const std::string& directory, std::ostream& err,
                   std::unique_ptr<DirectoryLock>& lock) {
  try {
    files.ChangeDirectory(directory);
    files.ListFiles(".");
    lock = files.LockDirectory(".", LockKind::kExclusive);
    if (!lock) {
      err << "talmero-data: the accounts in " << Printable(directory) << " are in use by another program\n";
      return false;
    }
    // Completing a replacement writes to the set, so it may run only once the exclusive lock is
    // held.
    CompletePendingCommit(files);
    return true;
  } catch (const PlatformError& error) {
    err << "talmero-data: cannot " << Printable(error.what()) << "\n";
    return false;
  }
}

int SnapshotsCommand(FileSystem& files, const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  const auto parsed = ParseArguments(words, {}, err);
  if (!parsed) return 2;
  if (parsed->help) {
    out << HelpText("talmero-data");
    return 0;
  }
  // An empty argument is treated like a missing one, before any directory is entered.
  if (parsed->operands.empty() || parsed->operands[0].empty())
    return UsageError(err, "snapshots needs the directory DIR");
  if (parsed->operands.size() > 1)
    return UsageError(err, "snapshots: unexpected argument " + QuotedArgument(parsed->operands[1]));
  const std::string& directory = parsed->operands[0];
  try {
    files.ChangeDirectory(directory);
    files.ListFiles(".");
    // A shared lock is enough because nothing is written here: several listings can run together,
    // but none alongside a command that holds the directory exclusively.
    const auto lock = files.LockDirectory(".", LockKind::kShared);
    if (!lock) {
      err << "talmero-data: the accounts in " << Printable(directory) << " are in use by another program\n";
      return 2;
    }
    std::vector<std::string> unreadable;
    const std::vector<Snapshot> snapshots = ListSnapshots(files, &unreadable);
    // A snapshot that cannot be read is named, never left out in silence.
    for (const std::string& failure : unreadable) err << "talmero-data: cannot read the snapshot " << Printable(failure) << "\n";
    // "No snapshots" is printed only if none was found unreadable either; otherwise the messages
    // above have already told of them.
    if (snapshots.empty() && unreadable.empty()) {
      out << "No snapshots in " << Printable(directory) << ".\n";
      return 0;
    }
    for (const Snapshot& snapshot : snapshots)
      out << snapshot.id << "  " << ReadableUtc(snapshot.time) << "  " << snapshot.program << "  "
          << SnapshotFilesText(snapshot) << "\n";
    // The readable snapshots have been listed by now, and the status still tells a script that the
    // list is incomplete.
    return unreadable.empty() ? 0 : 2;
  } catch (const PlatformError& error) {
    err << "talmero-data: cannot " << Printable(error.what()) << "\n";
    return 2;
  }
}

int RestoreCommand(FileSystem& files, const SnapshotOptions& options, const std::vector<std::string>& words,
                   std::ostream& out, std::ostream& err) {
  static constexpr OptionSpec kOptions[] = {{"force", false}};
  const auto parsed = ParseArguments(words, kOptions, err);
  if (!parsed) return 2;
  if (parsed->help) {
    out << HelpText("talmero-data");
    return 0;
  }
  if (parsed->operands.empty() || parsed->operands[0].empty())
    return UsageError(err, "restore needs the directory DIR");
  if (parsed->operands.size() > 2)
    return UsageError(err, "restore: unexpected argument " + QuotedArgument(parsed->operands[2]));
  const std::string& directory = parsed->operands[0];
  const bool force = parsed->options.count("force") != 0;
  std::unique_ptr<DirectoryLock> lock;
  if (!HoldDirectory(files, directory, err, lock)) return 2;

  try {
    std::vector<std::string> unreadable;
    const std::vector<Snapshot> snapshots = ListSnapshots(files, &unreadable);
    // Which snapshot is meant is not to be guessed past one that cannot be
    // read: it may be the newest, or the one named.
    if (!unreadable.empty() && (parsed->operands.size() < 2 ||
                                std::none_of(snapshots.begin(), snapshots.end(), [&](const Snapshot& snapshot) {
                                  return snapshot.id == parsed->operands[1];
                                }))) {
      for (const std::string& failure : unreadable)
        err << "talmero-data: cannot read the snapshot " << Printable(failure) << "\n";
      err << "talmero-data: nothing was changed\n";
      return 1;
    }
    const Snapshot* chosen = nullptr;
    if (parsed->operands.size() == 2) {
      for (const Snapshot& snapshot : snapshots)
        if (snapshot.id == parsed->operands[1]) chosen = &snapshot;
      if (chosen == nullptr) {
        err << "talmero-data: there is no snapshot " << QuotedArgument(parsed->operands[1]) << " in " << Printable(directory)
            << " (talmero-data snapshots " << Printable(directory) << " lists them); nothing was changed\n";
        return 1;
      }
    } else if (snapshots.empty()) {
      err << "talmero-data: there are no snapshots in " << Printable(directory) << "; nothing was changed\n";
      return 1;
    } else {
      // Without an ID the first snapshot of the list is taken, so this choice depends on the order
      // in which ListSnapshots returns them.
      chosen = &snapshots.front();
    }
    const Snapshot snapshot = *chosen;

    // Every file as the snapshot kept it, or nothing is changed.
    // Each is checked against the manifest as it is read, in pieces, and
    // copied from the snapshot as it goes in place, never held whole.
    std::vector<std::unique_ptr<File>> kept_files;
    try {
      // kept_files[i] belongs to snapshot.files[i]; content relies on this pairing below. The
      // files stay open until the function ends, since putting them in place reads from them.
      for (const Snapshot::Kept& kept : snapshot.files) kept_files.push_back(OpenSnapshotFile(files, snapshot, kept));
    } catch (const PlatformError& error) {
      err << "talmero-data: cannot restore the snapshot " << snapshot.id << ": " << Printable(error.what())
          << "; nothing was changed\n";
      return 1;
    }

    // A rule that holds now and would fail afterwards is named first.
    const std::set<std::string> failing_now = FailingRules(CheckAccounts(files));
    // The view lets the same check run on the future set without writing it.
    RestoredView view(files, snapshot);
    const CheckReport afterwards = CheckAccounts(view);
    // Holds pointers into afterwards.failures, so that report must stay unchanged while they are
    // used. A rule that fails already is not listed here, even if it would fail in more places.
    std::vector<const RuleFailure*> broken;
    for (const RuleFailure& failure : afterwards.failures)
      if (failing_now.count(failure.rule) == 0) broken.push_back(&failure);
    if (!broken.empty()) {
      err << "talmero-data: restoring the snapshot " << snapshot.id
          << " would leave the set failing rules that hold now:\n";
      for (const RuleFailure* failure : broken) err << "  " << FormatFailure(*failure) << "\n";
      // With --force the list of broken rules is still printed, and the restore goes on.
      if (!force) {
        err << "Nothing was changed; --force restores the snapshot all the same.\n";
        return 1;
      }
    }

    // What is replaced is kept first, so that the restore can be taken back.
    std::vector<SnapshotFile> plan;
    // The plan covers everything the steps below may overwrite or remove, the files made new
    // included. A file left out of it could not be brought back.
    for (const Snapshot::Kept& kept : snapshot.files) plan.push_back({kept.name});
    for (const std::string& name : snapshot.absent) plan.push_back({name});
    const Snapshot before = TakeSnapshot(files, options, "restore", plan);

    // The files of the set go in place as one, through the commit record;
    // an index file beyond the 44 (one that rebuild removed) after them,
    // on its own.
    // A file that is no longer there is made again as the set's files
    // are: with the permission bits, owner and group of accs.dta, so that a
    // private set stays private.
    auto content = [&](std::size_t i) {
      FileInPlace file{.target = snapshot.files[i].name, .bytes = {}, .keep_from = 0, .kept_file = kept_files[i].get()};
      // accs.dta is not given itself as the pattern, and without an accs.dta there is no pattern
      // to follow.
      if (Lower(file.target) != kTransactionsFile && files.Exists(kTransactionsFile)) file.like = kTransactionsFile;
      return file;
    };
    std::vector<FileInPlace> commit;
    for (std::size_t i = 0; i < snapshot.files.size(); ++i)
      if (IsFileOfTheSet(snapshot.files[i].name)) commit.push_back(content(i));
    if (!commit.empty()) PutInPlace(files, commit);
    // Each of these is a replacement of its own, so an error here leaves the files of the set
    // already restored.
    for (std::size_t i = 0; i < snapshot.files.size(); ++i)
      if (!IsFileOfTheSet(snapshot.files[i].name)) PutInPlace(files, content(i));
    std::vector<std::string> removed;
    // A file that is already gone is passed over and not reported as removed. Removal comes last,
    // after every kept file is in place.
    for (const std::string& name : snapshot.absent)
      if (files.Exists(name)) {
        files.Remove(name);
        removed.push_back(name);
      }
    // One sync after all removals makes them last through a crash.
    if (!removed.empty()) files.SyncDirectory(".");

    out << "Restored the snapshot " << snapshot.id << " (" << snapshot.program << ", " << ReadableUtc(snapshot.time)
        << ")";
    std::vector<std::string> put;
    for (const Snapshot::Kept& kept : snapshot.files) put.push_back(kept.name);
    if (!put.empty()) out << ": put back " << NamesText(put);
    // With both lists filled the line reads "Restored the snapshot ... (...): put back bals.dta;
    // removed accs2.dta."; with only one, that part follows the colon.
    if (!removed.empty()) out << (put.empty() ? ": " : "; ") << "removed " << NamesText(removed);
    out << ".\n";
    // With an empty id there is no snapshot to name, so no way back is offered.
    if (!before.id.empty())
      out << "What it replaced is kept in the snapshot " << before.id << " (talmero-data restore " << Printable(directory) << " "
          << before.id << " takes this restore back).\n";
    return 0;
  } catch (const PlatformError& error) {
    err << "talmero-data: cannot " << Printable(error.what()) << "\n";
    return 1;
  }
}

}  // namespace talmero
