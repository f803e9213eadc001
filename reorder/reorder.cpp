#include "reorder/reorder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "common/bytes.h"
#include "common/commit_record.h"
#include "common/put_in_place.h"
#include "common/ledger_index.h"
#include "common/ledger_sort.h"
#include "common/record_image.h"
#include "common/screen_kit.h"
#include "common/transactions.h"
#include "platform/error.h"

namespace talmero {

namespace {

constexpr int kYellow = 14;
constexpr int kWhite = 15;
// The longest accs.dta the compaction reads through to its end looking for
// transactions behind record 32767; a longer one (a huge sparse file) is
// refused at once.
constexpr std::uint64_t kLongestTransactionFile = std::uint64_t{64} << 20;

// Writes the parts of a line from row, col in turn, each in its own
// foreground on NormalBack.
void Line(Context& c, int row, int col, std::initializer_list<std::pair<int, std::string_view>> parts) {
  c.screen.Locate(row, col);
  for (const auto& [fore, text] : parts) {
    c.screen.SetColour(fore, c.Settings.NormalBack);
    c.screen.Print(text);
  }
}

void BlankRow10(Context& c) { WriteAt(c, 10, 15, std::string(50, ' '), c.Settings.NormalFore, c.Settings.NormalBack); }

void ShowIntroduction(Context& c) {
  const SettingsRecord& s = c.Settings;
  ClearScreen(c);
  DrawBox(c, 2, 2, 76, 24, s.NormalFore, s.NormalBack);
  WriteAt(c, 4, 31, " TRANSACTION SORT ", s.TitleFore, s.TitleBack);
  c.screen.ShowCursor();
  const char* const lines[] = {"This program sorts your data into date order",
                               "and then re-constructs all indexes. ",
                               "It also checks for logically deleted records",
                               "and removes them from the file.",
                               "The sort requires free disc space of",
                               "approximately the size of the main file ie.",
                               "ACCS.DTA.",
                               "Before use it is advisable to make a",
                               "BACKUP copy of your data in case a",
                               "power failure or other problem occurs during",
                               "the process. 250 previously unsorted records",
                               "may take about 20 minutes to sort and re-create",
                               "indexes, depending on the speed of your processor."};
  int row = 6;
  for (const char* line : lines) {
    WriteAt(c, row, row == 12 ? 32 : 18, line, c.HighlightFore, s.NormalBack);
    ++row;
  }
  WriteAt(c, 20, 23, " Enter 'Y' to continue with sort    ", s.MessageFore, s.MessageBack);
  WriteAt(c, 21, 23, " Press any other key to discontinue ", s.MessageFore, s.MessageBack);
}

void ShowClosingWindow(Context& c) {
  DrawBox(c, 8, 29, 20, 14, c.Settings.MessageFore, c.Settings.MessageBack);
  WriteAt(c, 11, 33, " Please Wait ", c.Settings.MessageFore, c.Settings.MessageBack);
}

void Reorder(Context& c) {
  StartUp(c, FunctionKeys::kAbandon);
  RequireReplaceable(c, {kTransactionsFile, kChequesFile, kIndexPlaceholderFile}, true);
  const SettingsRecord& s = c.Settings;
  ShowIntroduction(c);
  if (!AskYesNo(c)) {
    ShowClosingWindow(c);
    ReturnToMain(c);
  }
  WriteAt(c, 20, 23, std::string(36, ' '), s.NormalFore, s.NormalBack);
  WriteAt(c, 21, 23, std::string(36, ' '), s.NormalFore, s.NormalBack);
  DrawBox(c, 7, 10, 60, 13, s.NormalFore, s.NormalBack);
  const SortOutcome outcome = SortTransactions(c);
  Chirp(c);
  // The whole row inside the window is blanked first, so that no digit of a
  // five-digit counter stays visible beside the message.
  WriteAt(c, 10, 11, std::string(60, ' '), s.NormalFore, s.NormalBack);
  Line(c, 10, 12, {{kYellow, " Sort Completed - Press any key to return to Main Menu "}});
  if (outcome.left_out > 0) {
    const std::string note = LeftOutNote(outcome.left_out);
    WriteAt(c, 12, 11 + (60 - static_cast<int>(note.size())) / 2, note, c.HighlightFore, s.NormalBack);
  }
  WaitForKey(c);
  ShowClosingWindow(c);
  ReturnToMain(c);
}

}  // namespace

void ShowCompacting(Context& c, int read, int written) {
  const std::string r = RightAligned(read - 1, 4), w = RightAligned(written - 1, 4);
  Line(c, 10, 15, {{c.HighlightFore, " Compacting - "}, {kWhite, r}, {kYellow, " records considered "}, {kWhite, w},
                   {kYellow, " saved "}});
}

void ShowSorting(Context& c, int element, int pass) {
  const std::string i = RightAligned(element, 4), p = RightAligned(pass, 4);
  Line(c, 10, 25, {{kYellow, "Sorting record "}, {kWhite, i}, {kYellow, " - Pass "}, {kWhite, p}});
}

void ShowWriting(Context& c, int record) {
  const std::string i = RightAligned(record, 4);
  Line(c, 10, 21, {{kYellow, "Writing record "}, {kWhite, i}});
}

void ShowIndexing(Context& c, int record, int last) {
  const std::string r = " " + std::to_string(record) + " ", n = RightAligned(last, 4);
  Line(c, 10, 14, {{kYellow, " Creating Index Entries for Record No. "}, {kWhite, r}, {kYellow, " of "}, {kWhite, n}});
}

void ReorderProgress::Compacting(int read, int written) {
  Show(Kind::kCompacting, RightAligned(read - 1, 4), RightAligned(written - 1, 4), 29, 20, [&] { ShowCompacting(c_, read, written); });
}

void ReorderProgress::Sorting(int element, int pass) {
  Show(Kind::kSorting, RightAligned(element, 4), RightAligned(pass, 4), 40, 8, [&] { ShowSorting(c_, element, pass); });
}

void ReorderProgress::Writing(int record) {
  Show(Kind::kWriting, RightAligned(record, 4), "", 36, 0, [&] { ShowWriting(c_, record); });
}

void ReorderProgress::Indexing(int record, int last) {
  Show(Kind::kIndexing, " " + std::to_string(record) + " ", RightAligned(last, 4), 53, 4,
       [&] { ShowIndexing(c_, record, last); });
}

template <typename Draw>
void ReorderProgress::Show(Kind kind, std::string first, std::string second, int at, int gap, Draw draw) {
  if (kind != kind_ || first.size() != first_.size() || second.size() != second_.size()) {
    draw();
  } else {
    c_.screen.SetColour(kWhite, c_.Settings.NormalBack);
    if (first != first_) c_.screen.PrintAt(10, at, first);
    if (second != second_) c_.screen.PrintAt(10, at + static_cast<int>(first.size()) + gap, second);
  }
  kind_ = kind;
  first_ = std::move(first);
  second_ = std::move(second);
}

namespace {

// Contract: accs.dta, opened for reading and writing (an absent file is
// created empty), as far as the compaction follows it by record number: the
// compaction reads every record to the end of the file and keeps those
// whose Amount is not zero, so records behind record 32767 are no fault as
// long as each is a deleted one (Amount zero), which the compaction drops
// without a record number of its own. Those are read in pieces and not
// kept; one of them that holds a transaction is refused, and so is a file
// longer than kLongestTransactionFile, at once and without being read.
// Nothing is changed by a refusal.
std::vector<std::uint8_t> ReadTransactionFile(FileSystem& files) {
  RecordFile file = files.OpenRecords(kTransactionsFile, OpenMode::kReadWrite, kTransactionRecordLength);
  const std::uint64_t size = file.Size();
  if (size <= RecordLimit(kTransactionRecordLength)) {
    RecordImage image = RecordImage::ReadAll(file, "sort");
    file.Close();
    return std::move(image).Release();
  }
  if (size > kLongestTransactionFile)
    throw PlatformError("sort", file.name(),
                        "the file holds more than " + std::to_string(kMaxRecordNumber) + " records, and more bytes than the " +
                            std::to_string(kLongestTransactionFile) + " the sort reads through");
  std::vector<std::uint8_t> bytes = RecordImage::ReadRange(file, 1, kMaxRecordNumber);
  // The records behind, a piece at a time (a part record at the end reads
  // as zero bytes behind what it holds).
  constexpr int kPiece = 1024;
  const std::int64_t records = file.RecordCount();
  for (std::int64_t first = kMaxRecordNumber + 1; first <= records; first += kPiece) {
    const std::int64_t count = std::min<std::int64_t>(kPiece, records - first + 1);
    std::vector<std::uint8_t> piece(static_cast<std::size_t>(count) * kTransactionRecordLength);
    const std::size_t got = file.file().ReadAt(static_cast<std::uint64_t>(first - 1) * kTransactionRecordLength, piece);
    std::fill(piece.begin() + static_cast<std::ptrdiff_t>(got), piece.end(), std::uint8_t{0});
    for (std::int64_t i = 0; i < count; ++i)
      if (GetInt64(piece, static_cast<std::size_t>(i) * kTransactionRecordLength + transaction_field::kAmount) != 0)
        throw PlatformError("sort", file.name(),
                            "record " + std::to_string(first + i) + " holds a transaction, and record numbers reach only " +
                                std::to_string(kMaxRecordNumber));
  }
  file.Close();
  return bytes;
}

// Contract: chqnos.dta, opened for reading and writing (an absent file is
// created empty): its header and entries up to LastRecord, the only records
// read; whatever lies behind them stays on the disk and is kept as it is
// when the file goes in place, however long the file.
RecordImage ReadChequeFile(FileSystem& files) {
  RecordFile file = files.OpenRecords(kChequesFile, OpenMode::kReadWrite, kChequeRecordLength);
  RecordImage image = ReadChequeImage(file);
  file.Close();
  return image;
}

// Contract: the new accs.dta (and chqnos.dta, when given, followed by what
// the old one holds from cheques_kept_from on) put in place of the old as
// one, by way of the temporaries accs2.dta and chqnos2.dta and a commit
// record: a failure or a kill leaves both old or both new. The run's
// snapshot goes on the disk under its name (Finish) once the temporaries
// are synced, before either file is replaced; the files of the snapshots
// it retired are handed over to retired.
void CommitSortedFiles(FileSystem& files, const std::vector<std::uint8_t>& accs,
                       const std::optional<std::vector<std::uint8_t>>& cheques,
                       std::optional<std::uint64_t> cheques_kept_from, PendingSnapshot& snapshot,
                       RetiredFiles& retired) {
  std::vector<FileInPlace> contents;
  if (cheques) contents.push_back({kChequesFile, *cheques, cheques_kept_from});
  contents.push_back({kTransactionsFile, accs});
  PutInPlace(files, contents, [&snapshot, &retired] { retired = snapshot.FinishKeepingRetired(); });
}

// Contract: the index set re-created from the sorted transactions (the old
// files are gone already), one entry per transaction, appended in the new
// record order, the retired snapshots' index files taken over where they
// can be; returns the transactions left out.
int CreateIndexes(Context& c, std::span<const std::uint8_t> records, int last, ReorderProgress& progress,
                  RetiredFiles& retired) {
  IndexSetSteps steps;
  steps.empty_files = [&c](IndexKind kind) {
    if (kind == IndexKind::kAccount) {
      BlankRow10(c);
      Line(c, 10, 18, {{kYellow, "Creating Asset and Liability Index Files"}});
    } else {
      Line(c, 10, 17, {{kYellow, " Creating Income and Expenditure Index Files "}});
    }
  };
  steps.entries = [&c] { BlankRow10(c); };
  steps.entry = [&progress, last](int record) {
    if (CounterDrawn(record, 2, last)) progress.Indexing(record, last);
  };
  return BuildIndexSet(c.files, records, EntryOrder::kAsAppended, steps, c.SnapshotKept, &retired).left_out;
}

}  // namespace

SortOutcome SortTransactions(Context& c) {
  const SettingsRecord& s = c.Settings;
  SortOutcome outcome;
  ReorderProgress progress(c);

  // accs.dta and chqnos.dta are read before anything changes, so that a
  // file that cannot be taken is refused with nothing touched.
  const std::vector<std::uint8_t> accs = ReadTransactionFile(c.files);
  const RecordImage cheques = ReadChequeFile(c.files);
  c.screen.HideCursor();
  WriteAt(c, 10, 29, " Deleting Index Files ", c.HighlightFore, s.NormalBack);
  // Nothing of the set is replaced or removed before the sorted files are
  // put in place, which makes the snapshot durable first.
  PendingSnapshot snapshot = KeepSnapshotUntilDecided(c, {{kTransactionsFile}, {kChequesFile}, {kAllIndexFiles}});
  BeginIndexSet(c.files);
  c.screen.Clear();

  DrawBox(c, 7, 10, 60, 13, s.NormalFore, s.NormalBack);
  LedgerSortSteps steps;
  steps.compacting = [&progress](int read, int written, int last_read) {
    if (CounterDrawn(read, 2, last_read)) progress.Compacting(read, written);
  };
  steps.sorting_starts = [&c] { BlankRow10(c); };
  steps.sorting = [&progress](int element, int pass, int last) {
    if (CounterDrawn(element, 2, pass == 1 ? last - 1 : last)) progress.Sorting(element, pass);
  };
  steps.sorting_every = 64;  // the counter shows no other elements
  steps.writing_starts = [&c] { BlankRow10(c); };
  steps.writing = [&progress](int record, int last) {
    if (CounterDrawn(record, 2, last)) progress.Writing(record);
  };
  steps.readdressing = [&c] {
    BlankRow10(c);
    Line(c, 10, 21, {{kYellow, "Re-addressing Outstanding Cheques File"}});
  };
  const SortedLedger sorted = SortLedger(accs, cheques.bytes(), steps);
  outcome.kept = sorted.kept;
  outcome.dropped = sorted.dropped;
  outcome.passes = sorted.passes;
  RetiredFiles retired;
  CommitSortedFiles(c.files, sorted.transactions, sorted.cheques, cheques.kept_from(), snapshot, retired);
  outcome.left_out = CreateIndexes(c, std::span<const std::uint8_t>(sorted.transactions).subspan(kTransactionRecordLength),
                                   sorted.kept + 1, progress, retired);
  return outcome;
}

int RunReorder(Machine& machine) { return RunProgram(machine, "reorder", Reorder); }

}  // namespace talmero
