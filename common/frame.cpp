#include "common/frame.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <exception>
#include <ostream>

#include "common/amount.h"
#include "common/command_line.h"
#include "common/commit_record.h"
#include "common/put_in_place.h"
#include "common/screen_kit.h"
#include "platform/error.h"
#include "platform/forwarding_files.h"

namespace talmero {

void ReadSettings(Context& context) {
  context.Settings = ReadSettingsRecord(context.files);
  context.ProgramPath = ProgramPathOf(context.Settings);
}

namespace {

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The notice for accounts that another program is working on, in the
// colours of the program's messages. Nothing is created or written: the
// settings are read only when config.dat is there.
[[noreturn]] void RefuseAccountsInUse(Context& context, Shadow shadow) {
  if (context.files.Exists(kSettingsFile)) {
    auto file = context.files.OpenRecords(kSettingsFile, OpenMode::kReadOnly, kSettingsRecordLength);
    std::array<std::uint8_t, kSettingsRecordLength> bytes{};
    file.Read(1, bytes);
    file.Close();
    context.Settings = SettingsRecord::Decode(bytes);
    context.ProgramPath = ProgramPathOf(context.Settings);
  }
  int fore = context.Settings.MessageFore;
  int back = context.Settings.MessageBack;
  if ((fore & 15) == (back & 7)) {  // no colours yet: readable all the same
    fore = 15;
    back = 0;
  }
  ClearScreen(context);
  context.screen.HideCursor();
  DrawBox(context, 9, 15, 48, 15, fore, back, shadow);
  WriteAt(context, 11, 17, " These accounts are in use by another program ", fore, back);
  WriteAt(context, 13, 19, " Press any key to return to the main menu ", fore, back);
  Chirp(context);
  WaitForKey(context);
  ReturnToMain(context);
}

// The file system of a run, noting whether the run has changed any file:
// after a failure the report must not say that nothing was written when a
// file was deleted, renamed or written before it.
class ChangeWatch : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  bool changed() const { return changed_; }

  std::unique_ptr<File> Open(const std::string& name, OpenMode mode) override {
    if (mode == OpenMode::kReadOnly) return ForwardingFileSystem::Open(name, mode);
    if (mode == OpenMode::kReadWrite) return OpenOrMake(name).file;
    const bool existed = ForwardingFileSystem::Exists(name);
    auto file = ForwardingFileSystem::Open(name, mode);
    if (!existed || mode == OpenMode::kCreate) changed_ = true;
    return std::make_unique<Watched>(std::move(file), changed_);
  }
  std::unique_ptr<File> Create(const std::string& name, const std::string& like) override {
    changed_ = true;
    return std::make_unique<Watched>(ForwardingFileSystem::Create(name, like), changed_);
  }
  std::unique_ptr<File> CreateTemporary(const std::string& name, const std::string& replacing) override {
    auto file = ForwardingFileSystem::CreateTemporary(name, replacing);
    changed_ = true;
    return std::make_unique<Watched>(std::move(file), changed_);
  }
  std::unique_ptr<File> CreateNew(const std::string& name, const FileFacts* identity) override {
    auto file = ForwardingFileSystem::CreateNew(name, identity);
    if (file == nullptr) return nullptr;
    changed_ = true;
    return std::make_unique<Watched>(std::move(file), changed_);
  }
  void Remove(const std::string& name) override {
    ForwardingFileSystem::Remove(name);
    changed_ = true;
  }
  int RemoveMatching(const std::string& pattern) override {
    // A failure part way has deleted some.
    changed_ = true;
    return ForwardingFileSystem::RemoveMatching(pattern);
  }
  void Rename(const std::string& from, const std::string& to) override {
    ForwardingFileSystem::Rename(from, to);
    changed_ = true;
  }
  void RenameWithoutSync(const std::string& from, const std::string& to) override {
    inner().RenameWithoutSync(from, to);
    changed_ = true;
  }
  void MakeDirectory(const std::string& path) override {
    ForwardingFileSystem::MakeDirectory(path);
    changed_ = true;
  }
  void MakeDirectoryLike(const std::string& path, const std::string& like) override {
    ForwardingFileSystem::MakeDirectoryLike(path, like);
    changed_ = true;
  }
  void SetIdentity(const std::string& name, const FileFacts& identity) override {
    changed_ = true;
    ForwardingFileSystem::SetIdentity(name, identity);
  }
  // Whether the open made the file is said by the open itself.
  Opened OpenOrMake(const std::string& name) override {
    Opened opened = inner().OpenOrMake(name);
    if (opened.made) changed_ = true;
    opened.file = std::make_unique<Watched>(std::move(opened.file), changed_);
    return opened;
  }
  // A query: the file system watched judges the names together.
  Refusal FirstNotReplaceable(const std::vector<std::string>& names) override {
    return inner().FirstNotReplaceable(names);
  }
  std::vector<Judged> JudgeReplaceable(const std::vector<std::string>& names) override {
    return inner().JudgeReplaceable(names);
  }
  OwnFile ReadOwnFile(const std::string& name, std::uint64_t max_bytes) override {
    return inner().ReadOwnFile(name, max_bytes);
  }
  std::vector<std::string> FindPrograms(const std::vector<std::string>& names) override {
    return inner().FindPrograms(names);
  }

 private:
  class Watched : public File {
   public:
    Watched(std::unique_ptr<File> inner, bool& changed) : inner_(std::move(inner)), changed_(changed) {}
    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override { return inner_->ReadAt(offset, out); }
    void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) override {
      changed_ = true;
      inner_->WriteAt(offset, data);
    }
    std::uint64_t Size() override { return inner_->Size(); }
    void Truncate(std::uint64_t size) override {
      changed_ = true;
      inner_->Truncate(size);
    }
    void Sync() override { inner_->Sync(); }
    void StartSync() override { inner_->StartSync(); }
    void Close() override { inner_->Close(); }
    const std::string& name() const override { return inner_->name(); }

   private:
    std::unique_ptr<File> inner_;
    bool& changed_;
  };
  bool changed_ = false;
};

}  // namespace

bool CompleteInterruptedCommit(FileSystem& files) {
  const auto lock = files.LockDirectory(".", LockKind::kExclusive);
  if (!lock) return false;
  CompletePendingCommit(files);
  return true;
}

void HoldAccounts(Context& context, LockKind lock, Shadow shadow) {
  // First of all, before any file is read or completed: one program at a
  // time in the accounts directory.
  context.AccountsLock.reset();
  context.AccountsLock = context.files.LockDirectory(".", lock);
  if (!context.AccountsLock) RefuseAccountsInUse(context, shadow);
  // A replacement of several files that an earlier program left half done is
  // completed (or, when its record does not hold, discarded) before anything
  // is read. It writes, so a reader holds the directory alone for it.
  if (lock == LockKind::kExclusive) {
    CompletePendingCommit(context.files);
  } else if (InspectPendingCommit(context.files).state != PendingCommit::State::kNone) {
    context.AccountsLock.reset();
    if (!CompleteInterruptedCommit(context.files)) RefuseAccountsInUse(context, shadow);
    context.AccountsLock = context.files.LockDirectory(".", lock);
    if (!context.AccountsLock) RefuseAccountsInUse(context, shadow);
  }
}

void RequireReplaceable(Context& context, const std::vector<std::string>& names, bool index_files) {
  std::vector<std::string> all = names;
  if (index_files)
    for (const std::string& name : context.files.ListFiles("."))
      if (name.size() >= 4 && Lower(name.substr(name.size() - 4)) == ".ind") all.push_back(name);
  // Only a file or a link stands in the way: a plain file is replaced where
  // it is, a link where it finally points. Each entry is looked at once,
  // and all of them together, so that a directory is looked at once for all
  // the files in it; the names are then taken in order, the first refused
  // stopping the program.
  const std::vector<FileSystem::Judged> judged = context.files.JudgeReplaceable(all);
  for (std::size_t i = 0; i < all.size(); ++i) {
    const FileFacts::Kind kind = judged[i].facts.kind;
    if (kind == FileFacts::Kind::kRegular && !judged[i].why.empty())
      throw PlatformError("replace", all[i], judged[i].why + "; nothing was changed");
    if (kind != FileFacts::Kind::kLink) continue;
    const FileSystem::Refusal refused = context.files.FirstNotReplaceable({PlaceOf(context.files, all[i]).file});
    if (refused.index == 0) throw PlatformError("replace", all[i], refused.why + "; nothing was changed");
  }
}

void StartUp(Context& context, FunctionKeys keys, LockKind lock) {
  if (!context.AccountsLock) HoldAccounts(context, lock, Shadow::kWhenItFits);
  context.keys.ResetFunctionKeys();
  if (keys != FunctionKeys::kNone) context.keys.ProgramFunctionKey(1, "~");
  if (keys == FunctionKeys::kAbandonAndSave) context.keys.ProgramFunctionKey(2, std::string(1, '\x13'));
  ReadSettings(context);
  context.HighlightFore = HighlightFore(context.Settings);
}

void PlanSnapshot(Context& context, const std::vector<SnapshotFile>& files) {
  context.SnapshotPlan.insert(context.SnapshotPlan.end(), files.begin(), files.end());
}

void KeepSnapshot(Context& context, const std::vector<SnapshotFile>& files) {
  KeepSnapshotUntilDecided(context, files).Finish();
}

RetiredFiles KeepSnapshotHandingOverRetired(Context& context, const std::vector<SnapshotFile>& files) {
  return KeepSnapshotUntilDecided(context, files).FinishKeepingRetired();
}

PendingSnapshot KeepSnapshotUntilDecided(Context& context, const std::vector<SnapshotFile>& files) {
  if (context.SnapshotTaken) {
    // One snapshot per run: whatever the run changes must be in it.
    for (const SnapshotFile& file : files) {
      const bool planned = std::any_of(context.SnapshotPlan.begin(), context.SnapshotPlan.end(),
                                       [&](const SnapshotFile& p) { return p.name == file.name; });
      if (!planned) throw std::logic_error(file.name + " is changed after the run's snapshot, which does not hold it");
    }
    return {};
  }
  PlanSnapshot(context, files);
  PendingSnapshot pending = StartSnapshot(context.files, {context.machine.settings.snapshots, &context.machine.clock},
                                          context.Program, context.SnapshotPlan);
  context.SnapshotKept = pending.snapshot().files;
  context.SnapshotTaken = true;
  return pending;
}

namespace {

bool IsDosPath(const std::string& path) {
  return (path.size() >= 2 && path[1] == ':') || (!path.empty() && path[0] == '\\');
}

bool IsBelow(const std::string& path, const std::string& directory) {
  if (path == directory) return true;
  const std::string prefix = directory == "/" ? directory : directory + "/";
  return path.compare(0, prefix.size(), prefix) == 0;
}

std::string ParentOf(const std::string& path) {
  const std::size_t cut = path.find_last_of('/');
  return cut == std::string::npos || cut == 0 ? "/" : path.substr(0, cut);
}

}  // namespace

std::string SetsDirectory(Context& context) {
  FileSystem& files = context.files;
  const std::string here = files.CurrentDirectory();
  const std::string& path = context.ProgramPath;
  if (path.empty()) return ParentOf(here);
  const std::string directory = path.size() > 1 ? path.substr(0, path.size() - 1) : path;
  std::string host;
  try {
    host = files.Resolve(directory);
  } catch (const PlatformError& error) {
    host = error.file();
  }
  const std::string named = "the program directory \"" + Printable(path) + "\" (ProgramDir in config.dat)";
  std::string mapped;
  if (IsDosPath(path)) {
    mapped = "\n  A DOS path resolves below the drive root " + Printable(files.DriveRoot()) + ", which " +
             Printable(context.machine.settings.drive_root_setting) +
             " names: set TALMERO_DRIVE_ROOT to the directory that stands for C:\\.";
  } else if (path[0] != '/') {
    mapped = "\n  A path without a drive resolves from the accounts directory " + Printable(here) + ".";
  }
  // A zero byte would end the path early on the host: it names no directory.
  if (directory.find('\0') != std::string::npos || !files.IsDirectory(directory))
    throw CannotStart{named + " resolves to " + Printable(host) + ", which is not a directory." + mapped};
  std::string target = host;
  try {
    target = files.FinalTarget(directory);
  } catch (const PlatformError&) {
    // A link that cannot be followed was refused above as no directory.
  }
  if (IsBelow(host, here) || IsBelow(target, here))
    throw CannotStart{named + " resolves to " + Printable(target) + ", in the accounts directory " +
                      Printable(here) + " itself: the sets of accounts lie below the program directory, never the other way round." +
                      mapped};
  return target;
}

namespace {

std::string SuitePath(Context& context, const std::string& name) {
  if (context.machine.settings.package_dir.empty())
    throw PlatformError("start the program", name,
                        "the package's program directory, that of the running program, is not known "
                        "(/proc/self/exe cannot be read)");
  return context.machine.settings.package_dir + "/" + name;
}

}  // namespace

std::string FindSuiteProgram(Context& context, const std::string& name) {
  return context.files.FindProgram(SuitePath(context, name));
}

std::vector<std::string> FindSuitePrograms(Context& context, const std::vector<std::string>& names) {
  std::vector<std::string> paths;
  for (const std::string& name : names) paths.push_back(SuitePath(context, name));
  return context.files.FindPrograms(paths);
}

void ReturnToMain(Context& context) {
  const std::string program = FindSuiteProgram(context, kMainProgram);
  context.machine.process.Replace(program, context.files.CurrentDirectory());
  std::terminate();  // Replace never returns
}

int RunProgram(Machine& outer, const std::string& name, const std::function<void(Context&)>& flow) {
  ChangeWatch watch(outer.files);
  Machine machine{outer.console, outer.keyboard, outer.mouse,  outer.speaker, watch,
                  outer.process, outer.display,  outer.errors, outer.settings, outer.clock};
  auto report = [&](const std::string& what) {
    machine.console.RestoreForReport();
    machine.errors << name << ": the program stopped because of this failure:\n"
                   << "  " << Printable(what) << "\n";
    if (watch.changed())
      machine.errors << "Files had been changed before it and stay as the failure left them\n"
                     << "(talmero-data check tells what to repair); the accounts menu was not started.\n";
    else
      machine.errors << "Nothing was written after the failure; the accounts menu was not started.\n";
    machine.errors.flush();
  };
  try {
    Context context(machine);
    context.Program = name;
    // Started anywhere else than in an accounts directory, a utility would
    // leave new empty data files behind, and the main program would offer
    // utilities that cannot work: each stops before it reads or creates
    // anything.
    bool accounts = false;
    for (const char* file : {"config.dat", "YEAR.dta", "HEADS.dat", "bals.dta", "accs.dta"})
      accounts = accounts || machine.files.Exists(file);
    if (!accounts) throw NotAnAccountsDirectory{machine.files.CurrentDirectory()};
    flow(context);
    return 0;
  } catch (const ProcessEnded& ended) {
    return ended.status;
  } catch (const HarnessError&) {
    throw;
  } catch (const NotAnAccountsDirectory& refused) {
    machine.console.RestoreForReport();
    machine.errors << name << ": " << Printable(refused.directory) << " is not an accounts directory.\n"
                   << "None of config.dat, YEAR.dta, HEADS.dat, bals.dta and accs.dta is there;\n"
                   << "nothing was changed. Start it in the directory of a set of accounts\n"
                   << "(talmero-data demo DIR makes a sample set).\n";
    return 2;
  } catch (const CannotStart& refused) {
    machine.console.RestoreForReport();
    machine.errors << name << ": cannot start: " << refused.text << "\n";
    return 2;
  } catch (const EndOfInput&) {
    machine.console.RestoreForReport();
    machine.errors << name << ": the keyboard input ended; the program stopped.\n";
    return 3;
  } catch (const PlatformError& error) {
    report(std::string("cannot ") + error.what());
    return 1;
  } catch (const AmountOverflow& error) {
    report(error.what());
    return 1;
  } catch (const std::exception& error) {
    report(std::string("internal error: ") + error.what());
    return 1;
  }
}

}  // namespace talmero
