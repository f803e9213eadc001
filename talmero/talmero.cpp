#include "talmero/talmero.h"

#include <array>
#include <cmath>
#include <span>
#include <vector>

#include "common/amount.h"
#include "common/balance_files.h"
#include "common/command_line.h"
#include "common/commit_record.h"
#include "common/put_in_place.h"
#include "common/transactions.h"
#include "common/highlight_menu.h"
#include "common/ledger.h"
#include "common/screen_kit.h"
#include "platform/error.h"
#include "common/frame.h"

namespace talmero {

namespace {

constexpr int kItemColumn = 17;
constexpr int kItemWidth = 45;  // the label without its closing blank

const std::vector<int>& ItemRows() {
  static const std::vector<int> rows = {9, 10, 11, 12, 13, 14, 15, 17};
  return rows;
}

// Colours when the accounts directory has no settings file (the launcher
// does not create one).
SettingsRecord DefaultSettings() {
  SettingsRecord s;
  s.NormalFore = 15, s.NormalBack = 1;
  s.TitleFore = 14, s.TitleBack = 4;
  s.MessageFore = 0, s.MessageBack = 7;
  s.ValueFore = 0, s.ValueBack = 3;
  s.Value2Fore = 15, s.Value2Back = 5;
  s.ProgramDir = std::string(kProgramDirWidth, ' ');
  return s;
}

void DrawMenu(Context& c, const std::string& year_label, bool has_analysis) {
  const SettingsRecord& s = c.Settings;
  ClearScreen(c);
  c.screen.HideCursor();
  DrawBox(c, 2, 11, 56, 22, s.NormalFore, s.NormalBack);
  WriteAt(c, 4, 24, " TALMERO - MAINTENANCE UTILITIES ", s.TitleFore, s.TitleBack);
  WriteAt(c, 6, 15, "A launcher for the maintenance utilities of these", c.HighlightFore, s.NormalBack);
  WriteAt(c, 7, 15, "accounts; transactions are not entered here.", c.HighlightFore, s.NormalBack);
  for (std::size_t i = 0; i < LauncherItems().size(); ++i)
    WriteAt(c, ItemRows()[i], kItemColumn, LauncherItems()[i].label, s.NormalFore, s.NormalBack);
  if (!year_label.empty()) WriteAt(c, 19, 15, "Accounts for the year " + year_label, c.HighlightFore, s.NormalBack);
  if (!has_analysis) WriteAt(c, 20, 15, "The charts need anals.dta, which cannot be made", c.HighlightFore, s.NormalBack);
  WriteAt(c, 21, 17, " \x18\x19 OR Enter number - and press RETURN ", s.MessageFore, s.MessageBack);
  c.screen.SetColour(s.NormalFore, s.NormalBack);
}

// A set carried forward to a new year has no anals.dta, and the charts
// cannot start without it: the monthly totals are made from the
// transactions (records 2 to LastRecord) by the ledger's rules, as the
// balance re-calculation makes them (all zero in a new year), before
// anything is started.
void MakeAnalysis(Context& c) {
  RecordFile accs = c.files.OpenRecords(kTransactionsFile, OpenMode::kReadOnly, kTransactionRecordLength);
  const TransactionFile transactions = TransactionFile::Read(accs);
  accs.Close();
  LedgerSums sums;
  const std::vector<std::uint8_t>& records = transactions.records;
  for (std::size_t at = 0; at + kTransactionRecordLength <= records.size(); at += kTransactionRecordLength)
    sums.Add(UnpackTransaction(std::span(records).subspan(at, kTransactionRecordLength)));
  const std::vector<std::uint8_t> bytes = sums.MonthsTable().Bytes();
  KeepSnapshot(c, {{kAnalysisFile}});
  // A new file of the set, made as the set's files are: with the
  // permission bits, owner and group of accs.dta (a private set stays
  // private). Nothing else may stand in the file's place (a FIFO, a
  // directory, a link to nothing): it is refused at once, and left.
  PutInPlace(c.files, FileInPlace{.target = kAnalysisFile, .bytes = bytes, .like = kTransactionsFile});
}

// False when anals.dta is missing and cannot be made (the directory cannot
// be written, accs.dta cannot be read, a total does not fit): the menu still
// comes, with a note, so that the other utilities can be started.
// Another program at work in the directory is left to it: nothing is made.
bool CompleteAnalysis(Context& c) {
  if (c.files.Exists(kAnalysisFile) || !c.files.Exists(kTransactionsFile)) return true;
  try {
    const auto lock = c.files.LockDirectory(".", LockKind::kExclusive);
    if (!lock) return true;
    CompletePendingCommit(c.files);  // the transactions as the last sort left them
    if (c.files.Exists(kAnalysisFile)) return true;
    MakeAnalysis(c);
    return true;
  } catch (const PlatformError&) {
    return false;
  } catch (const AmountOverflow&) {
    return false;
  }
}

// The chosen item, through the highlight-bar menu: RETURN or the left mouse
// button on an item, or F1, "!" or the right mouse button for the end item.
std::size_t Choose(Context& c) {
  const SettingsRecord& s = c.Settings;
  const int count = static_cast<int>(LauncherItems().size());
  const MenuChoice choice = HighlightMenu(
      c, {.first = {.left = kItemColumn, .top = ItemRows().front(), .bottom = ItemRows().back(), .last = count},
          .width = kItemWidth,
          .fore = s.NormalFore,
          .back = s.NormalBack});
  const int chosen = choice.number();
  if (chosen < 1 || chosen > count) return LauncherItems().size() - 1;
  return static_cast<std::size_t>(chosen - 1);
}

// Before the menu, and before anything is written: the program directory
// of the set resolves (rollover makes the new year there), and every
// utility of the menu is in the package's program directory, where no one
// else can have replaced it. A choice would otherwise fail only once made.
void CheckWhatTheMenuStarts(Context& c) {
  SetsDirectory(c);
  std::vector<std::string> programs;
  for (const LauncherItem& item : LauncherItems())
    if (!item.program.empty()) programs.push_back(item.program);
  try {
    FindSuitePrograms(c, programs);
  } catch (const PlatformError& error) {
    throw CannotStart{"the program \"" + Printable(error.file()) + "\": " + Printable(error.reason()) +
                      ".\n  The programs of the suite are in the package's program directory " +
                      Printable(c.machine.settings.package_dir) + ", where talmero itself is."};
  }
}

void Talmero(Context& c) {
  c.keys.ResetFunctionKeys();
  // F1 (and Escape, which delivers the same), F10 and q leave, as the end
  // item does.
  c.keys.ProgramFunctionKey(1, "~");
  c.keys.ProgramFunctionKey(10, "~");
  c.keys.ProgramKey('q', "~");
  c.keys.ProgramKey('Q', "~");
  if (c.files.Exists(kSettingsFile)) {
    ReadSettings(c);
  } else {
    c.Settings = DefaultSettings();
    c.ProgramPath.clear();
  }
  c.HighlightFore = HighlightFore(c.Settings);
  CheckWhatTheMenuStarts(c);
  std::string year_label;
  if (c.files.Exists(kYearFile)) {
    RecordFile year = c.files.OpenRecords(kYearFile, OpenMode::kReadOnly, kYearRecordLength);
    const std::string label = ReadYearRecord(year, 1);
    if (HoldsAccounts(label)) year_label = label.substr(0, label.find_last_not_of(' ') + 1);
  }
  const bool has_analysis = year_label.empty() || CompleteAnalysis(c);
  DrawMenu(c, year_label, has_analysis);
  const LauncherItem& chosen = LauncherItems()[Choose(c)];
  if (chosen.program.empty()) {
    c.screen.SetColour(7, 0);
    c.screen.Clear();
    c.screen.ShowCursor();
    c.machine.process.Exit(0);
  }
  const std::string program = FindSuiteProgram(c, chosen.program);
  c.machine.process.Replace(program, c.files.CurrentDirectory());
}

}  // namespace

const std::vector<LauncherItem>& LauncherItems() {
  static const std::vector<LauncherItem> items = {
      {" Change the Accounts Start Date ........... 1 ", "yearstart"},
      {" Amend the Year and Start Balances ........ 2 ", "amend"},
      {" Re-calculate the Balances ................ 3 ", "recount"},
      {" Rebuild the Index Files .................. 4 ", "rebuild"},
      {" Sort and Compact the Transactions ........ 5 ", "reorder"},
      {" Carry Forward to a New Year .............. 6 ", "rollover"},
      {" Charts ................................... 7 ", "plotter"},
      {" End ...................................... 8 ", ""},
  };
  return items;
}

int RunTalmero(Machine& machine) { return RunProgram(machine, "talmero", Talmero); }

}  // namespace talmero
