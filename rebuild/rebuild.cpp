#include "rebuild/rebuild.h"

#include <string>

#include "common/ledger_index.h"
#include "common/screen_kit.h"
#include "common/transactions.h"

namespace talmero {

namespace {

void ShowIntroduction(Context& c) {
  const SettingsRecord& s = c.Settings;
  ClearScreen(c);
  DrawBox(c, 2, 12, 56, 22, s.NormalFore, s.NormalBack);
  c.screen.ShowCursor();
  WriteAt(c, 5, 20, "THIS PROGRAM RE-CONSTRUCTS ALL INDEXES. ", s.TitleFore, s.TitleBack);
  const char* const lines[] = {"Before use it is advisable to make a", "BACKUP copy of your data in case a",
                               "power failure or other problem occurs ", "during the process."};
  int row = 11;
  for (const char* line : lines) WriteAt(c, row++, 20, line, c.HighlightFore, s.NormalBack);
  WriteAt(c, 18, 30, "Enter 'Y' to continue", s.MessageFore, s.MessageBack);
  WriteAt(c, 20, 17, " Press any other key to return to the main menu ", s.MessageFore, s.MessageBack);
}

void Rebuild(Context& c) {
  StartUp(c, FunctionKeys::kNone);
  RequireReplaceable(c, {kIndexPlaceholderFile}, true);
  const SettingsRecord& s = c.Settings;
  ShowIntroduction(c);
  if (!AskYesNo(c)) {
    DrawBox(c, 8, 26, 26, 14, s.MessageFore, s.MessageBack);
    WriteAt(c, 11, 33, " Please Wait ", s.MessageFore, s.MessageBack);
    ReturnToMain(c);
  }
  // accs.dta is opened before the old index files go, so that a missing or
  // unreadable file stops the program with nothing changed.
  RecordFile accs = c.files.OpenRecords(kTransactionsFile, OpenMode::kReadOnly, kTransactionRecordLength);
  WriteAt(c, 18, 30, std::string(21, ' '), s.NormalFore, s.NormalBack);
  WriteAt(c, 20, 17, std::string(48, ' '), s.NormalFore, s.NormalBack);
  DrawBox(c, 8, 17, 46, 14, s.NormalFore, s.NormalBack);
  c.screen.HideCursor();
  const RebuildOutcome outcome = RebuildIndexes(c, accs);
  accs.Close();
  Chirp(c);
  WriteAt(c, 12, 19, " Re-calculation Completed - Press any key ", s.MessageFore, s.MessageBack);
  if (outcome.left_out > 0) {
    const std::string note = LeftOutNote(outcome.left_out);
    WriteAt(c, 13, 18 + (46 - static_cast<int>(note.size())) / 2, note, c.HighlightFore, s.NormalBack);
  }
  WaitForKey(c);
  DrawBox(c, 7, 26, 26, 15, s.MessageFore, s.MessageBack);
  WriteAt(c, 11, 34, " Please Wait ", s.MessageFore, s.MessageBack);
  ReturnToMain(c);
}

}  // namespace

RebuildOutcome RebuildIndexes(Context& c, RecordFile& accs) {
  const SettingsRecord& s = c.Settings;
  const int highlight = c.HighlightFore;
  WriteAt(c, 10, 29, " Deleting Index Files ", highlight, s.NormalBack);
  // The files of the snapshot retired become the new index files.
  RetiredFiles retired = KeepSnapshotHandingOverRetired(c, {{kAllIndexFiles}});
  BeginIndexSet(c.files);

  // All the records in one read (what lies past the end of the file reads as
  // zero bytes, an account 0 that has no index).
  const TransactionFile transactions = TransactionFile::Read(accs);
  const int last = transactions.header.LastRecord;
  const std::vector<std::uint8_t>& records = transactions.records;

  const std::string total = RightAligned(last - 1, 4);
  std::size_t shown_width = 0;
  IndexSetSteps steps;
  steps.empty_files = [&](IndexKind kind) {
    if (kind == IndexKind::kAccount)
      WriteAt(c, 10, 20, "Creating Asset and Liability Index Files", highlight, s.NormalBack);
    else
      WriteAt(c, 10, 19, "Creating Income and Expenditure Index Files", highlight, s.NormalBack);
  };
  steps.entries = [&] {
    WriteAt(c, 10, 19, std::string(43, ' '), highlight, s.NormalBack);
    WriteAt(c, 10, 21, "Creating Index Entries for Record No.", highlight, s.NormalBack);
  };
  steps.entry = [&](int r) {
    // The counter "r of N", drawn now and then (CounterDrawn): whole at first
    // and when r grows a digit wider, otherwise only r is rewritten.
    if (!CounterDrawn(r, 2, last)) return;
    const std::string count = RightAligned(r - 1, 4);
    WriteAt(c, 12, 34, count, s.NormalFore, s.NormalBack);
    if (count.size() != shown_width) {
      WriteAt(c, 12, c.screen.col(), " of ", highlight, s.NormalBack);
      WriteAt(c, 12, c.screen.col(), total, s.NormalFore, s.NormalBack);
      shown_width = count.size();
    }
  };
  const IndexSetOutcome built =
      BuildIndexSet(c.files, records, EntryOrder::kMovedIntoPlace, steps, c.SnapshotKept, &retired);
  return RebuildOutcome{built.records, built.left_out};
}

int RunRebuild(Machine& machine) { return RunProgram(machine, "rebuild", Rebuild); }

}  // namespace talmero
