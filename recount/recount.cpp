#include "recount/recount.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/commit_record.h"
#include "common/put_in_place.h"
#include "common/amount.h"
#include "common/balance_files.h"
#include "common/bytes.h"
#include "common/record_image.h"
#include "common/settings.h"
#include "common/highlight_menu.h"
#include "common/ledger.h"
#include "common/screen_kit.h"
#include "common/frame.h"
#include "common/transactions.h"
#include "startbalance/start_balance_screen.h"

namespace talmero {

namespace {

// The windows over the middle of the screen: rows 8 to 16, columns 24 to 53.
constexpr int kBoxTop = 8, kBoxLeft = 24, kBoxWidth = 28, kBoxBottom = 16;

using Lines = std::array<const char*, 3>;
constexpr Lines kBalancesLines = {" Please wait while ", " current balances  ", "  are calculated   "};
constexpr Lines kMonthsLines = {" Please wait while ", " monthly balances ", "  are calculated  "};

// bals.dta as it stands: its 58 amounts, and its image, which goes back
// with records 1 to 58 replaced and anything behind them unchanged, however
// long the file is (copied from the old file as it goes in place).
struct StoredBalances {
  Balances table;
  RecordImage image{kAmountRecordLength};
};

// Opened for reading only: an absent file is a failure.
StoredBalances ReadStoredBalances(FileSystem& files) {
  RecordFile file = files.OpenRecords(kBalancesFile, OpenMode::kReadOnly, kAmountRecordLength);
  RecordImage image = RecordImage::ReadToKeep(file, kBalanceRecords);
  file.Close();
  return StoredBalances{Balances::Decode(image), std::move(image)};
}

// The transactions read this many at a time: a piece that stays in the
// processor's cache between its read and its sums, in a buffer used again
// for every piece (the file is never held whole).
constexpr int kPieceRecords = 1024;

// The transactions' sums, records 2 to LastRecord of accs.dta (opened for
// reading only) added in file order as they are read; the start balances as
// stored. A record that lies past the end of the file, or the part of one,
// reads as zero bytes (a zero record counts towards nothing).
LedgerSums SumTransactions(FileSystem& files, const Balances& stored) {
  RecordFile accs = files.OpenRecords(kTransactionsFile, OpenMode::kReadOnly, kTransactionRecordLength);
  std::array<std::uint8_t, kTransactionRecordLength> header{};
  accs.Read(1, header);
  const int last = UnpackTransactionHeader(header).LastRecord;
  LedgerSums sums(stored.start);
  constexpr std::size_t kLength = kTransactionRecordLength;
  std::vector<std::uint8_t> piece;
  for (int first = 2; first <= last; first += kPieceRecords) {
    const auto count = static_cast<std::size_t>(std::min(kPieceRecords, last - first + 1));
    piece.resize(count * kLength);
    const std::size_t got = ReadFully(accs.file(), static_cast<std::uint64_t>(first - 1) * kLength, piece);
    std::fill(piece.begin() + static_cast<std::ptrdiff_t>(got), piece.end(), std::uint8_t{0});
    sums.AddRecords(piece);
  }
  accs.Close();
  return sums;
}

// The re-calculation's work from bals.dta as it stands (stored).
RecountedFiles Recounted(FileSystem& files, StoredBalances stored, const std::function<void()>& before_months) {
  const LedgerSums sums = SumTransactions(files, stored.table);
  RecordImage balances = std::move(stored.image);
  sums.BalancesTable().EncodeInto(balances);
  if (before_months) before_months();
  RecordImage months = CarriedImage(files, kAnalysisFile, kAmountRecordLength, kAnalysisRecords);
  sums.MonthsTable().EncodeInto(months);
  return RecountedFiles{std::move(balances), std::move(months), sums.LeftOutCount()};
}


void ShowMenu(Context& c) {
  const SettingsRecord& s = c.Settings;
  ClearScreen(c);
  DrawBox(c, 2, 10, 60, 24, s.NormalFore, s.NormalBack, Shadow::kNever);
  WriteAt(c, 4, 24, " CURRENT BALANCE RE-CALCULATION ", s.TitleFore, s.TitleBack);
  const std::pair<int, const char*> introduction[] = {
      {6, "This program re-creates all balances."},
      {7, "If start balances have been corrupted it is"},
      {8, "necessary to re-input them, so if this is the"},
      {9, "case, have them ready before proceeding further."},
      {11, "It is advisable to make a back-up copy"},
      {12, "of your database before running this program."},
  };
  for (const auto& [row, text] : introduction) WriteAt(c, row, 20, text, c.HighlightFore, s.NormalBack);
  WriteAt(c, 15, 20, " Do you wish to: ", s.MessageFore, s.MessageBack);
  WriteAt(c, 17, 24, "Re-enter Start Balances ........ 1", s.NormalFore, s.NormalBack);
  WriteAt(c, 18, 24, "Use existing Start Balances .... 2", s.NormalFore, s.NormalBack);
  WriteAt(c, 20, 24, "Return to Main Menu ............ 3", s.NormalFore, s.NormalBack);
}

// The three items in one column from row 17 (row 19 is empty), 34 columns
// wide, numbers typed with up to two digits.
MenuChoice ChooseFromMenu(Context& c) {
  return HighlightMenu(c, {.first = {.left = 24, .top = 17, .bottom = 20, .last = 3},
                           .width = 34,
                           .fore = c.Settings.NormalFore,
                           .back = c.Settings.NormalBack});
}

// The window on the way out without a calculation, over the menu; its shadow
// is drawn by hand: the characters already on the screen in columns 54 and 55
// of rows 9 to 17 and in row 17 from column 25 to 53, again in colour 8 on 0.
void ShowLeaving(Context& c) {
  const SettingsRecord& s = c.Settings;
  DrawBox(c, kBoxTop, kBoxLeft, kBoxWidth, kBoxBottom, s.MessageFore, s.MessageBack, Shadow::kNever);
  c.screen.SetColour(kShadowFore, kShadowBack);
  const auto shade = [&c](int row, int col) {
    c.screen.PrintAt(row, col, std::string(1, static_cast<char>(c.screen.CharAt(row, col))));
  };
  for (int row = kBoxTop + 1; row <= kBoxBottom + 1; ++row) {
    shade(row, kBoxLeft + kBoxWidth + 2);
    shade(row, kBoxLeft + kBoxWidth + 3);
  }
  for (int col = kBoxLeft + 1; col <= kBoxLeft + kBoxWidth + 1; ++col) shade(kBoxBottom + 1, col);
  WriteAt(c, 12, 30, "   Please wait     ", s.MessageFore, s.MessageBack);
}

// A progress window on a cleared screen. It goes to the terminal at once, so
// that it stands there for as long as the work takes, however short.
void ShowProgress(Context& c, const Lines& lines) {
  const SettingsRecord& s = c.Settings;
  ClearScreen(c);
  DrawBox(c, kBoxTop, kBoxLeft, kBoxWidth, kBoxBottom, s.NormalFore, s.NormalBack, Shadow::kNever);
  for (std::size_t i = 0; i < lines.size(); ++i)
    WriteAt(c, 11 + static_cast<int>(i), 29, lines[i], s.NormalFore, s.NormalBack);
  c.screen.Flush();
}

// When transactions had no place in the tables, the monthly window says how
// many and waits for a key, so that the user sees it before the main program.
void ShowLeftOut(Context& c, int left_out) {
  if (left_out == 0) return;
  const SettingsRecord& s = c.Settings;
  const std::string note = std::to_string(left_out) + (left_out == 1 ? " transaction" : " transactions") + " left out";
  Chirp(c);
  WriteAt(c, 14, kBoxLeft + 1 + std::max(0, kBoxWidth - static_cast<int>(note.size())) / 2, note, c.HighlightFore,
          s.NormalBack);
  WriteAt(c, 15, 31, " Press any key ", s.MessageFore, s.MessageBack);
  WaitForKey(c);
}

void Recount(Context& c) {
  // bals.dta first: without it the program stops before anything else. It
  // is read under the lock, as a sort or an amendment left it.
  HoldAccounts(c, LockKind::kExclusive, Shadow::kNever);  // recount draws no shadows
  // (YEAR.dta is replaced only when start balances are entered; the save
  // itself refuses it then, before any file is replaced.)
  RequireReplaceable(c, {kBalancesFile, kAnalysisFile});
  StoredBalances stored = ReadStoredBalances(c.files);
  StartUp(c, FunctionKeys::kAbandonAndSave);

  ShowMenu(c);
  const int chosen = ChooseFromMenu(c).number();
  if (chosen != 1 && chosen != 2) {
    ShowLeaving(c);
    ReturnToMain(c);
  }

  // Item 1: the start balances re-entered first. The screen writes them, with
  // the current balances moved alike, into bals.dta; the year file, as edited
  // there, is written with the other files.
  // The run's snapshot is taken where it first writes: in the start-balance
  // screen when the start balances are re-entered.
  PlanSnapshot(c, {{kBalancesFile}, {kAnalysisFile}});
  if (chosen == 1) PlanSnapshot(c, {{kYearFile}});
  std::optional<StartBalanceResult> entered;
  if (chosen == 1) {
    entered = StartBalanceScreen(c, StartBalanceVariant::kRecalculation);
    if (entered->outcome != StartBalanceOutcome::kSaved) ReturnToMain(c);
    // The screen has written bals.dta: read as it left it.
    stored = ReadStoredBalances(c.files);
  }

  // Everything is computed in memory and then each file is written once,
  // whole, so that an interruption leaves the old sums or the new ones.
  ShowProgress(c, kBalancesLines);
  // A sum that does not fit an amount stops the program, with its name,
  // before anything is written.
  const RecountedFiles recounted = Recounted(c.files, std::move(stored), [&c] { ShowProgress(c, kMonthsLines); });
  RecordImage year(kYearRecordLength);
  if (entered) {
    year = CarriedImage(c.files, kYearFile, kYearRecordLength, YearFile::kRecords);
    YearFile{entered->YearLabel, entered->StartDate}.EncodeInto(year);
  }
  // The files go in place as one, through the commit record: a kill between
  // two renames never leaves new balances beside old monthly totals.
  std::vector<FileInPlace> contents = {recounted.balances.InPlace(kBalancesFile)};
  if (entered) contents.push_back(year.InPlace(kYearFile));
  contents.push_back(recounted.months.InPlace(kAnalysisFile));
  std::vector<SnapshotFile> kept;
  for (const FileInPlace& content : contents) kept.push_back({content.target});
  // The snapshot's last sync waits for the temporaries', so that it comes
  // nearly free; it is on the disk before the commit record goes down.
  PendingSnapshot snapshot = KeepSnapshotUntilDecided(c, kept);
  PutInPlace(c.files, contents, [&snapshot] { snapshot.Finish(); });
  ShowLeftOut(c, recounted.left_out);
  ReturnToMain(c);
}

}  // namespace

RecountedFiles RecountFiles(FileSystem& files, const std::function<void()>& before_months) {
  return Recounted(files, ReadStoredBalances(files), before_months);
}

int RunRecount(Machine& machine) { return RunProgram(machine, "recount", Recount); }

}  // namespace talmero
