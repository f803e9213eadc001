#include "common/frame.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <exception>
#include <ostream>

#include "common/amount.h"
#include "common/command_line.h"
#include "common/commit_record.h"
#include "common/screen_kit.h"
#include "platform/error.h"

namespace talmero {

void ReadSettings(Context& context) {
  context.Settings = ReadSettingsRecord(context.files);
  context.ProgramPath = ProgramPathOf(context.Settings);
}

namespace {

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
  if (context.SnapshotTaken) {
    // One snapshot per run: whatever the run changes must be in it.
    for (const SnapshotFile& file : files) {
      const bool planned = std::any_of(context.SnapshotPlan.begin(), context.SnapshotPlan.end(),
                                       [&](const SnapshotFile& p) { return p.name == file.name; });
      if (!planned) throw std::logic_error(file.name + " is changed after the run's snapshot, which does not hold it");
    }
    return;
  }
  PlanSnapshot(context, files);
  TakeSnapshot(context.files, {context.machine.settings.snapshots, &context.machine.clock}, context.Program,
               context.SnapshotPlan);
  context.SnapshotTaken = true;
}

void ReturnToMain(Context& context) {
  const std::string program = context.files.FindProgram(context.ProgramPath + kMainProgram);
  context.machine.process.Replace(program, context.files.CurrentDirectory());
  std::terminate();  // Replace never returns
}

int RunProgram(Machine& machine, const std::string& name, const std::function<void(Context&)>& flow) {
  auto report = [&](const std::string& what) {
    machine.console.RestoreForReport();
    machine.errors << name << ": the program stopped because of this failure:\n"
                   << "  " << Printable(what) << "\n"
                   << "Nothing was written after the failure; the accounts menu was not started.\n";
    machine.errors.flush();
  };
  try {
    Context context(machine);
    context.Program = name;
    // Started anywhere else than in an accounts directory, a utility would
    // leave new empty data files behind: it stops before it reads or creates
    // anything. The main program runs anywhere.
    if (name != kMainProgram) {
      bool accounts = false;
      for (const char* file : {"config.dat", "YEAR.dta", "HEADS.dat", "bals.dta", "accs.dta"})
        accounts = accounts || machine.files.Exists(file);
      if (!accounts) throw NotAnAccountsDirectory{machine.files.CurrentDirectory()};
    }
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
                   << "nothing was changed.\n";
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
