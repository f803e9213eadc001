// The context of a run: the machine and the program-wide values that a
// program's routines share.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/settings.h"
#include "common/snapshots.h"
#include "platform/machine.h"

namespace talmero {

// What a program keeps for the whole run: the machine and the program-wide
// values that its routines share.
struct Context {
  explicit Context(Machine& m) : machine(m), screen(m.console), keys(m.keyboard), files(m.files) {}
  Machine& machine;
  Console& screen;
  Keyboard& keys;
  FileSystem& files;

  SettingsRecord Settings;
  int HighlightFore = 15;
  std::string ProgramPath;
  // The lock on the accounts directory, held from start-up to the end of the
  // run (a started program does not inherit it).
  std::unique_ptr<DirectoryLock> AccountsLock;
  // The program's name (the run's snapshot is named by it), the files the run
  // will keep in its snapshot, whether it has been taken, and what it holds
  // (the files as its manifest lists them; none when no snapshot is kept).
  std::string Program = "program";
  std::vector<SnapshotFile> SnapshotPlan;
  bool SnapshotTaken = false;
  std::vector<Snapshot::Kept> SnapshotKept;
};

}  // namespace talmero
