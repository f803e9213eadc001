/*
 * Runs the whole re-calculation against a scripted machine and checks the screens, the files and
 * the program it starts at the end. WriteAccounts puts a set of files with deliberately stale sums
 * on the machine, a key script answers the screens, and RunRecount does the rest. Sum works out
 * the expected tables on its own from the same records, and HoldsRecords compares them with the
 * files record by record. Key scripts and faults must be set before RunRecount is called, since it
 * runs to its end in one call. The later tests cover missing files, sums that overflow, failed
 * writes and an interrupted save.
 */
#include "recount/recount.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/balance_files.h"
#include "common/commit_record.h"
#include "common/bytes.h"
#include "common/settings.h"
#include "testing/transaction_samples.h"
#include "common/transactions.h"
#include "platform/testing/screen_dump.h"
#include "platform/testing/test_machine.h"
#include "testing/settings_file.h"

namespace talmero {
namespace {

using testing::Directory;
using testing::Fault;
using testing::MakeSample;
using testing::SameFiles;
using testing::SampleOptions;
using testing::ScriptedKeys;
using testing::SoundEvent;
using testing::TestMachine;

constexpr int kNormalFore = 15, kNormalBack = 1, kTitleFore = 14, kTitleBack = 4, kMessageFore = 0,
              kMessageBack = 7;
constexpr int kHighlight = 14;  // NormalFore 15
constexpr int kBarFore = 0, kBarBack = 7;  // a bright foreground gives a black bar on it
// Nine characters of year label, six of start date and three blanks. The re-entry test deletes
// exactly nine and then six characters to clear the two fields.
constexpr char kYear[] = "1990/91  010490   ";

using Units = std::vector<std::int64_t>;  // amounts in ten-thousandths, by record

std::vector<std::uint8_t> SettingsBytes() {
  return testing::SettingsFile({kNormalFore, kNormalBack, kTitleFore, kTitleBack, kMessageFore, kMessageBack,
                               11, 2, 13, 5});
}

// A file of 10-byte amount records.
std::vector<std::uint8_t> AmountFile(const Units& records) {
  // The records stand back to back without a header, so record n begins at byte (n - 1) * 10.
  std::vector<std::uint8_t> bytes;
  for (const std::int64_t units : records) {
    const AmountRecord record = PackAmountRecord(Amount::FromUnits(units));
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

// Records count from 1, as in the program: record 45 is bytes 440 to 449. The file must hold at
// least n records, because nothing is checked here.
std::vector<std::uint8_t> RecordOf(const std::vector<std::uint8_t>& file, int n) {
  const auto begin = file.begin() + (n - 1) * kAmountRecordLength;
  return std::vector<std::uint8_t>(begin, begin + kAmountRecordLength);
}

// The result is in ten-thousandths, so 100.00 reads as 1'000'000.
std::int64_t UnitsOf(const std::vector<std::uint8_t>& file, int n) {
  return UnpackAmountRecord(RecordOf(file, n)).units();
}

// The date is ddmmyy, and the tables take the month from its characters 3 and 4. Link keeps its
// default; the transfer test sets it itself.
TransactionRecord Transaction(const std::string& date, int account, int category, std::int64_t units) {
  TransactionRecord t;
  t.Date = date;
  t.Text = "Transaction                   ";
  t.Amount = Amount::FromUnits(units);
  t.Account = account;
  t.Category = category;
  return t;
}

// A set of accounts: start balances and transactions; the derived sums on
// disk are stale (every category total 7.77, every current balance its start
// balance + 9.99, every monthly total 1.23), so that a run shows whether it
// rewrote them.
struct Accounts {
  // Index a - 1 belongs to account a, in ten-thousandths.
  Units start = Units(kAccounts, 0);
  std::vector<TransactionRecord> transactions;
  std::optional<int> last_record;  // LastRecord of accs.dta when not the last transaction's
};

Accounts WithTransactions(std::vector<TransactionRecord> transactions) {
  Accounts accounts;
  accounts.transactions = std::move(transactions);
  return accounts;
}

// Lays out bals.dta as the program reads it: records 1 to 14 hold the start balances, 15 to 44 the
// category totals and 45 to 58 the current balances. Account 1 therefore fills indexes 0 and 44,
// which are records 1 and 45.
Units StaleBalances(const Units& start) {
  // Every record first gets the stale category value; the loop then overwrites both account
  // ranges, which leaves it in records 15 to 44 only.
  Units records(kBalanceRecords, 77'700);
  for (int a = 1; a <= kAccounts; ++a) {
    records[static_cast<std::size_t>(a - 1)] = start[static_cast<std::size_t>(a - 1)];
    records[static_cast<std::size_t>(a + 43)] = start[static_cast<std::size_t>(a - 1)] + 99'900;
  }
  return records;
}

std::vector<std::uint8_t> TransactionFile(const Accounts& accounts) {
  TransactionHeader header;
  // LastRecord is a record number, not a count. The header is record 1, so three transactions end
  // at record 4. An explicit last_record replaces this and may point short of the real end.
  header.LastRecord = accounts.last_record.value_or(static_cast<int>(accounts.transactions.size()) + 1);
  header.Password = {'i', 'j', 't', 'y', ' ', ' ', ' ', ' '};
  return testing::TransactionFileBytes(header, accounts.transactions);
}

// Writes the full set of files for a run. A test that needs one of them missing or different
// removes or overwrites it afterwards.
void WriteAccounts(TestMachine& tm, const Accounts& accounts) {
  tm.WriteFile("config.dat", SettingsBytes());
  std::string headings;
  // Accounts come first and categories follow in the same numbering, so category 1 is headed
  // "Category 15".
  for (int n = 1; n <= kHeadings; ++n) {
    std::string name = (n <= kAccounts ? "Account " : "Category ") + std::to_string(n);
    // Headings have a fixed length and no separator, so each is padded with blanks to keep the
    // next at its place.
    name.resize(kHeadingLength, ' ');
    headings += name;
  }
  tm.WriteFile("HEADS.dat", headings);
  tm.WriteFile("YEAR.dta", kYear);
  tm.WriteFile("bals.dta", AmountFile(StaleBalances(accounts.start)));
  tm.WriteFile("anals.dta", AmountFile(Units(kAnalysisRecords, 12'300)));
  tm.WriteFile("accs.dta", TransactionFile(accounts));
  // The main program has to exist at this path, because a successful run ends by starting it and
  // the tests compare the path.
  tm.WriteProgram(tm.root() + "/TALMERO/talmero");
}

// What the files must hold after a calculation, summed here on its own from
// the records: bals.dta and anals.dta by record, and the transactions that
// have no place in a table (with an amount).
struct Sums {
  Units balances = Units(kBalanceRecords, 0);
  Units months = Units(kAnalysisRecords, 0);
  int left_out = 0;
};

// Deliberately shares no summing code with the program, so that a mistake there cannot hide in the
// expected values. It adds with plain 64-bit arithmetic and is therefore only for sums that fit;
// the overflow test does not call it.
Sums Sum(const Units& start, const std::vector<TransactionRecord>& transactions) {
  Sums sums;
  // A current balance begins as its start balance, so an account without transactions ends with
  // the two equal.
  for (std::size_t a = 0; a < kAccounts; ++a) sums.balances[a] = sums.balances[a + 44] = start[a];
  for (const TransactionRecord& t : transactions) {
    const std::int64_t units = t.Amount.units();
    bool missed = false;
    // The account and the category are judged separately: a bad account number does not keep the
    // amount out of the category and month totals, nor the other way round. Account 1 goes to
    // index 44, which is record 45.
    if (t.Account >= 1 && t.Account <= 14)
      sums.balances[static_cast<std::size_t>(43 + t.Account)] += units;
    else
      missed = true;
    if (t.Category >= 1 && t.Category <= 30) {
      // Category 21 goes to index 34, which is record 35. This happens before the month is looked
      // at, so a bad month still leaves the amount in the category total.
      sums.balances[static_cast<std::size_t>(13 + t.Category)] += units;
      // The month: the number in characters 3 and 4, read as every number
      // is (blanks left out, an optional sign, digits with at most one
      // point, up to the first character that cannot continue it), when it
      // is a whole number.
      int month = 0, sign = 1;
      bool digits = false, point = false, whole = true, begun = false;
      // Two characters only, so the month read is at most 99 and cannot overflow.
      for (const char ch : t.Date.substr(2, 2)) {
        // Blanks are skipped wherever they stand, so " 3" and "3 " both give 3.
        if (ch == ' ') continue;
        // A sign counts only before anything else has been read; later it falls to the last branch
        // and ends the number.
        if (!begun && (ch == '+' || ch == '-')) {
          sign = ch == '-' ? -1 : 1;
          begun = true;
          continue;
        }
        begun = true;
        if (ch >= '0' && ch <= '9') {
          // Digits after the point do not change the value, they only decide whether it is whole:
          // "3." stays 3, while ".3" is rejected.
          if (point) whole = whole && ch == '0';
          else month = month * 10 + (ch - '0');
          digits = true;
        } else if (ch == '.' && !point) {
          point = true;
        } else {
          break;
        }
      }
      // Without a digit, or with a fraction, the month becomes 0, which the range test below turns
      // away just as it does -3 or 13.
      month = digits && whole ? sign * month : 0;
      // Twelve blocks of 30 records, one block a month: category 3 in March is index 30 * 2 + 3 -
      // 1 = 62, record 63. The year plays no part.
      if (month >= 1 && month <= 12)
        sums.months[static_cast<std::size_t>(30 * (month - 1) + t.Category - 1)] += units;
      else
        missed = true;
    } else if (t.Category != 0) {
      // Reached for a category that is neither 0 nor 1 to 30. Category 0 is what transfers carry,
      // so it misses no table.
      missed = true;
    }
    // A transaction counts once however many tables it missed, and a zero amount not at all, since
    // no sum lacks it.
    if (missed && units != 0) ++sums.left_out;
  }
  return sums;
}

// Every record of a file against its expected amount; the first difference
// is named.
::testing::AssertionResult HoldsRecords(const std::vector<std::uint8_t>& file, const Units& expected) {
  // A longer file passes, because bytes behind the records may be kept; tests that care check the
  // size separately. A shorter one must stop here, before RecordOf reads past its end.
  if (file.size() < expected.size() * kAmountRecordLength)
    return ::testing::AssertionFailure() << "the file is " << file.size() << " bytes long";
  for (std::size_t n = 1; n <= expected.size(); ++n) {
    const auto record = RecordOf(file, static_cast<int>(n));
    // The packed bytes are compared, not the values, so a right amount in a different encoding
    // also fails.
    const AmountRecord wanted = PackAmountRecord(Amount::FromUnits(expected[n - 1]));
    if (!std::equal(record.begin(), record.end(), wanted.begin()))
      return ::testing::AssertionFailure() << "record " << n << " holds " << UnitsOf(file, static_cast<int>(n))
                                           << ", expected " << expected[n - 1];
  }
  return ::testing::AssertionSuccess();
}

using testing::TextOf;

std::string DumpOf(const ScreenImage& image) {
  // Dump belongs to Console, while a capture is a bare ScreenImage, so the picture is printed
  // again cell by cell on a fresh console and dumped from there.
  Console view;
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) {
      const Cell& cell = image.at(r, c);
      view.SetColour(cell.fore, cell.back);
      view.PrintAt(r, c, std::string(1, static_cast<char>(cell.ch)));
    }
  return view.Dump();
}

::testing::AssertionResult InColours(const ScreenImage& image, int row, int col, int count, int fore, int back) {
  // Stops at the first cell that differs and names it with the colours found; characters are not
  // looked at.
  for (int c = col; c < col + count; ++c)
    if (image.at(row, c).fore != fore || image.at(row, c).back != back)
      return ::testing::AssertionFailure() << "row " << row << " col " << c << " is " << int(image.at(row, c).fore)
                                           << " on " << int(image.at(row, c).back);
  return ::testing::AssertionSuccess();
}

// Which of the two boxes is on the screen tells how far a run got: this one stands during the sums
// of bals.dta, the next during those of anals.dta. Their second and third lines differ in length,
// 19 characters here and 18 there.
const std::array<const char*, 3> kBalancesBox = {" Please wait while ", " current balances  ", "  are calculated   "};
const std::array<const char*, 3> kMonthsBox = {" Please wait while ", " monthly balances ", "  are calculated  "};

// A progress window on a screen cleared to black: rows 8 to 16, columns 24 to
// 53, in the normal colours, without a shadow.
void ExpectProgressBox(const ScreenImage& screen, const std::array<const char*, 3>& lines, bool with_note = false) {
  // The frame bytes are the DOS line-drawing characters: double lines above and below, single
  // lines at the sides, with 28 columns between them.
  EXPECT_EQ(TextOf(screen, 8, 24, 30), "\xD5" + std::string(28, '\xCD') + "\xB8");
  for (int row = 9; row <= 15; ++row) {
    EXPECT_EQ(screen.at(row, 24).ch, 0xB3);
    EXPECT_EQ(screen.at(row, 53).ch, 0xB3);
  }
  EXPECT_EQ(TextOf(screen, 16, 24, 30), "\xD4" + std::string(28, '\xCD') + "\xBE");
  for (int row = 8; row <= 16; ++row) {
    if (with_note && (row == 14 || row == 15)) continue;
    EXPECT_TRUE(InColours(screen, row, 24, 30, kNormalFore, kNormalBack));
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int row = 11 + static_cast<int>(i);
    // Each line is compared over its own length, since the two boxes pad their lines differently.
    EXPECT_EQ(TextOf(screen, row, 29, static_cast<int>(std::string(lines[i]).size())), lines[i]);
  }
  // No shadow; the rest of the screen is black.
  for (const auto& [row, col] : {std::pair{17, 30}, {12, 54}, {12, 55}, {7, 40}, {1, 1}, {25, 80}})
    EXPECT_EQ(screen.at(row, col), (Cell{' ', 0, 0})) << row << "," << col;
}

// Gives a test one machine and a picture of its files before the run. Tests that try several cases
// make a new TestMachine for each instead, so that no keys, files or errors carry over.
class RecountTest : public ::testing::Test {
 protected:
  // The key script must be complete before this call. The snapshot is taken after the files are
  // written, so it holds the stale sums that the run is expected to replace.
  int Run(const Accounts& accounts) {
    WriteAccounts(tm, accounts);
    before = testing::Snapshot(tm.files());
    return RunRecount(tm.machine());
  }
  void ExpectStartedMain() {
    // On failure this leaves only the helper, not the calling test; it keeps the lines below from
    // reading an empty optional.
    ASSERT_TRUE(tm.process().started_program.has_value()) << tm.errors();
    EXPECT_EQ(*tm.process().started_program, tm.root() + "/TALMERO/talmero");
    EXPECT_EQ(*tm.process().started_in, tm.accounts());
  }
  void ExpectNothingWritten() {
    EXPECT_EQ(tm.files().writes(), 0);
    EXPECT_EQ(tm.files().renames(), 0);
    EXPECT_TRUE(SameFiles(testing::Snapshot(tm.files()), before));
  }

  TestMachine tm;
  Directory before;
};

TEST_F(RecountTest, TheMenuAtItsRowsColumnsAndColours) {
  // Each capture is taken at its place in the key script: menu before the first key, moved after
  // two steps down. F1 then leaves, so nothing is calculated.
  ScreenImage menu, moved;
  tm.keys().Capture(&menu).Extended(scan::kDown).Extended(scan::kDown).Capture(&moved).Extended(scan::kF1);
  EXPECT_EQ(Run({}), 0) << tm.errors();
  // The drawing covers all 25 rows; the empty first and last lines are rows 1 and 25. The frame
  // takes rows 2 to 24 and columns 10 to 71, which the colour checks below rely on.
  const std::string expected =
      "\n"
      "         ╒════════════════════════════════════════════════════════════╕\n"
      "         │                                                            │\n"
      "         │              CURRENT BALANCE RE-CALCULATION                │\n"
      "         │                                                            │\n"
      "         │         This program re-creates all balances.              │\n"
      "         │         If start balances have been corrupted it is        │\n"
      "         │         necessary to re-input them, so if this is the      │\n"
      "         │         case, have them ready before proceeding further.   │\n"
      "         │                                                            │\n"
      "         │         It is advisable to make a back-up copy             │\n"
      "         │         of your database before running this program.      │\n"
      "         │                                                            │\n"
      "         │                                                            │\n"
      "         │          Do you wish to:                                   │\n"
      "         │                                                            │\n"
      "         │             Re-enter Start Balances ........ 1             │\n"
      "         │             Use existing Start Balances .... 2             │\n"
      "         │                                                            │\n"
      "         │             Return to Main Menu ............ 3             │\n"
      "         │                                                            │\n"
      "         │                                                            │\n"
      "         │                                                            │\n"
      "         ╘════════════════════════════════════════════════════════════╛\n"
      "\n";
  EXPECT_EQ(DumpOf(menu), expected) << DumpOf(menu);
  // The frame without a shadow; the texts in their colours; the bar on item 1.
  EXPECT_EQ(menu.at(3, 72), (Cell{' ', 0, 0}));
  EXPECT_EQ(menu.at(25, 12), (Cell{' ', 0, 0}));
  EXPECT_TRUE(InColours(menu, 2, 10, 62, kNormalFore, kNormalBack));
  // The title has 30 characters from column 25; its colour also covers one blank on either side,
  // hence 32 from column 24.
  EXPECT_TRUE(InColours(menu, 4, 24, 32, kTitleFore, kTitleBack));
  for (const auto& [row, length] : {std::pair{6, 37}, {7, 43}, {8, 45}, {9, 48}, {11, 38}, {12, 45}})
    EXPECT_TRUE(InColours(menu, row, 20, length, kHighlight, kNormalBack));
  EXPECT_TRUE(InColours(menu, 15, 20, 17, kMessageFore, kMessageBack));
  // The bar is as wide as the item text, 34 characters, and does not reach the frame.
  EXPECT_TRUE(InColours(menu, 17, 24, 34, kBarFore, kBarBack));
  EXPECT_TRUE(InColours(menu, 18, 24, 34, kNormalFore, kNormalBack));
  EXPECT_TRUE(InColours(menu, 20, 24, 34, kNormalFore, kNormalBack));
  EXPECT_FALSE(menu.cursor.visible);
  // Two steps down: over the empty row 19 to item 3.
  EXPECT_TRUE(InColours(moved, 17, 24, 34, kNormalFore, kNormalBack));
  EXPECT_TRUE(InColours(moved, 20, 24, 34, kBarFore, kBarBack));
}

TEST_F(RecountTest, LeavingTheMenuWritesNothingAndShowsThePleaseWaitBox) {
  const struct {
    const char* name;
    std::function<void(ScriptedKeys&)> keys;
  } ways[] = {
      {"item 3 typed", [](auto& k) { k.Type("3\r"); }},
      {"item 3 by the arrows", [](auto& k) { k.Extended(scan::kDown).Extended(scan::kDown).Type("\r"); }},
      {"F1", [](auto& k) { k.Extended(scan::kF1); }},
      {"!", [](auto& k) { k.Type("!"); }},
      {"the right mouse button", [](auto& k) { k.MouseButtons(2); }},
  };
  // The ways out must behave alike: status 0, no write or rename, and the main program started
  // with the same last picture.
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    TestMachine machine;
    WriteAccounts(machine, WithTransactions({Transaction("150390", 1, 3, 10'000)}));
    const Directory old = testing::Snapshot(machine.files());
    ScreenImage menu;
    // The menu is captured before the way's own keys, because the shadow and the cells around the
    // box are later compared with what it showed there.
    way.keys(machine.keys().Capture(&menu));
    EXPECT_EQ(RunRecount(machine.machine()), 0) << machine.errors();
    EXPECT_EQ(machine.files().writes(), 0);
    EXPECT_EQ(machine.files().renames(), 0);
    EXPECT_TRUE(SameFiles(testing::Snapshot(machine.files()), old));
    ASSERT_TRUE(machine.process().started_program.has_value());
    EXPECT_EQ(*machine.process().started_program, machine.root() + "/TALMERO/talmero");

    const ScreenImage& shown = machine.console().image();
    EXPECT_EQ(TextOf(shown, 8, 24, 30), "\xD5" + std::string(28, '\xCD') + "\xB8");
    EXPECT_EQ(TextOf(shown, 16, 24, 30), "\xD4" + std::string(28, '\xCD') + "\xBE");
    // This box has the message colours, unlike the progress windows, which have the normal ones.
    for (int row = 8; row <= 16; ++row) EXPECT_TRUE(InColours(shown, row, 24, 30, kMessageFore, kMessageBack));
    EXPECT_EQ(TextOf(shown, 12, 30, 19), "   Please wait     ");
    EXPECT_EQ(TextOf(shown, 11, 25, 28), std::string(28, ' '));
    // The shadow: what the menu showed there, in dark grey on black.
    const auto expect_shadow = [&](int row, int col) {
      EXPECT_EQ(shown.at(row, col), (Cell{menu.at(row, col).ch, 8, 0})) << row << "," << col;
    };
    // The shadow lies two columns to the right and one row below: columns 54 and 55 from row 9,
    // one below the box's top, and then row 17 under its lower edge.
    for (int row = 9; row <= 17; ++row) {
      expect_shadow(row, 54);
      expect_shadow(row, 55);
    }
    for (int col = 25; col <= 53; ++col) expect_shadow(17, col);
    // Around it the menu is as it was.
    for (const auto& [row, col] : {std::pair{8, 54}, {18, 54}, {9, 56}, {12, 56}, {16, 23}})
      EXPECT_EQ(shown.at(row, col), menu.at(row, col)) << row << "," << col;
  }
}

TEST_F(RecountTest, ExistingStartBalancesAndTheTransactionsGiveTheSums) {
  // Start balance 100.00 on account 1, +20.00 and -5.50 on it in category 21.
  Accounts accounts;
  accounts.start[0] = 1'000'000;
  // Account 8 has a negative start balance and no transactions, so its value must reach record 52
  // unchanged.
  accounts.start[7] = -250'000;
  accounts.transactions = {Transaction("020590", 1, 21, 200'000), Transaction("170690", 1, 21, -55'000)};
  ScreenImage chosen;
  tm.keys().Extended(scan::kDown).Capture(&chosen).Type("\r");
  EXPECT_EQ(Run(accounts), 0) << tm.errors();
  ExpectStartedMain();
  EXPECT_TRUE(InColours(chosen, 18, 24, 34, kBarFore, kBarBack));

  const auto bals = tm.ReadFile("bals.dta");
  // 1'000'000 + 200'000 - 55'000 = 1'145'000 for account 1. Category 21 has no start balance, so
  // record 35 holds only the movement, 145'000.
  EXPECT_EQ(UnitsOf(bals, 45), 1'145'000);
  EXPECT_EQ(UnitsOf(bals, 35), 145'000);
  // Records 1 to 14 as they were, every other total 0, every other current balance its start balance.
  EXPECT_EQ(std::vector<std::uint8_t>(bals.begin(), bals.begin() + 140),
            std::vector<std::uint8_t>(before["bals.dta"].begin(), before["bals.dta"].begin() + 140));
  EXPECT_TRUE(HoldsRecords(bals, Sum(accounts.start, accounts.transactions).balances));
  EXPECT_EQ(UnitsOf(bals, 52), -250'000);
  // 58 records of 10 bytes: the file was rewritten in place of the old one and has not grown.
  EXPECT_EQ(bals.size(), 580u);
  const auto anals = tm.ReadFile("anals.dta");
  // May is the fifth block, so category 21 is record 30 * 4 + 21 = 141; June is 30 records further
  // on.
  EXPECT_EQ(UnitsOf(anals, AnalysisRecord(5, 21)), 200'000);
  EXPECT_EQ(UnitsOf(anals, AnalysisRecord(6, 21)), -55'000);
  EXPECT_TRUE(HoldsRecords(anals, Sum(accounts.start, accounts.transactions).months));
  // Item 2 never writes the year file; the accounts are read, never written.
  EXPECT_EQ(tm.ReadText("YEAR.dta"), kYear);
  EXPECT_EQ(tm.ReadFile("accs.dta"), before["accs.dta"]);
  EXPECT_FALSE(tm.FileExists("bals.dta.new"));
  EXPECT_FALSE(tm.FileExists("anals.dta.new"));
  // The monthly window stays up while the main program starts; nothing was left out, so no key was asked for.
  ExpectProgressBox(tm.console().image(), kMonthsBox);
  EXPECT_EQ(TextOf(tm.console().image(), 14, 25, 28), std::string(28, ' '));
  // Sounds come with the note about transactions left out, so silence here goes with its absence.
  EXPECT_TRUE(tm.speaker().events.empty());
}

TEST_F(RecountTest, ATransferPairMovesBothBalancesAndNoTotal) {
  Accounts accounts;
  accounts.start[0] = 500'000;
  accounts.start[1] = 100'000;
  TransactionRecord out = Transaction("100490", 1, 0, -500'000), in = Transaction("100490", 2, 0, 500'000);
  // Link holds the partner's record number. The first transaction is record 2 and the second
  // record 3, because the header is record 1.
  out.Link = 3;
  in.Link = 2;
  accounts.transactions = {out, in};
  tm.keys().Type("2\r");
  EXPECT_EQ(Run(accounts), 0) << tm.errors();
  const auto bals = tm.ReadFile("bals.dta");
  // 50.00 leaves account 1, which falls to 0, and arrives at account 2: 100'000 + 500'000 =
  // 600'000.
  EXPECT_EQ(UnitsOf(bals, 45), 0);
  EXPECT_EQ(UnitsOf(bals, 46), 600'000);
  for (int n = 15; n <= 44; ++n) EXPECT_EQ(UnitsOf(bals, n), 0) << n;
  // The whole file is compared, so each stale 1.23 must have become a packed zero, not just the
  // months in use.
  EXPECT_EQ(tm.ReadFile("anals.dta"), AmountFile(Units(kAnalysisRecords, 0)));
}

TEST_F(RecountTest, MonthlyTotalsGoByCalendarMonth) {
  // 15 March 1990 and 15 March 1991 in category 3: both in record 30 x 2 + 3.
  Accounts accounts;
  accounts.transactions = {Transaction("150390", 1, 3, 10'000), Transaction("150391", 2, 3, 25'000),
                           Transaction("150491", 2, 3, 1'000'000)};
  tm.keys().Type("2\r");
  EXPECT_EQ(Run(accounts), 0) << tm.errors();
  const auto anals = tm.ReadFile("anals.dta");
  // 10'000 of 1990 and 25'000 of 1991 share one record; April stands 30 records later, at 93.
  EXPECT_EQ(UnitsOf(anals, 63), 35'000);
  EXPECT_EQ(UnitsOf(anals, 93), 1'000'000);
  Units months(kAnalysisRecords, 0);
  months[62] = 35'000;
  months[92] = 1'000'000;
  EXPECT_EQ(anals, AmountFile(months));
  // The category total takes in every month: 10'000 + 25'000 + 1'000'000, in record 14 + 3.
  EXPECT_EQ(UnitsOf(tm.ReadFile("bals.dta"), 17), 1'035'000);
}

TEST_F(RecountTest, ReEnteringAbandonedOrWithoutHeadingsWritesNothing) {
  const struct {
    const char* name;
    std::function<void(ScriptedKeys&)> keys;
    bool headings;
  } ways[] = {
      {"F1 in the year field", [](auto& k) { k.Type("1\r1991").Extended(scan::kF1); }, true},
      {"F1 in an account row", [](auto& k) { k.Type("1\r\r\r500\r12").Extended(scan::kF1); }, true},
      {"no headings", [](auto& k) { k.Extended(scan::kUp).Type("\r").Type(" "); }, false},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    TestMachine machine;
    WriteAccounts(machine, WithTransactions({Transaction("150390", 1, 3, 10'000)}));
    // An empty file replaces the headings, so the program finds the file but no names in it.
    if (!way.headings) machine.WriteFile("HEADS.dat", "");
    const Directory old = testing::Snapshot(machine.files());
    way.keys(machine.keys());
    EXPECT_EQ(RunRecount(machine.machine()), 0) << machine.errors();
    // The whole script must have been used. Otherwise the run could have ended on an earlier
    // screen and still have written nothing.
    EXPECT_TRUE(machine.keys().empty());
    EXPECT_EQ(machine.files().writes(), 0);
    EXPECT_EQ(machine.files().renames(), 0);
    EXPECT_TRUE(SameFiles(testing::Snapshot(machine.files()), old));
    ASSERT_TRUE(machine.process().started_program.has_value());
    // No calculation window came.
    EXPECT_NE(machine.console().TextAt(11, 29, 19), " Please wait while ");
  }
}

TEST_F(RecountTest, ReEnteringAndSavingWritesEverySumAndTheYearFile) {
  Accounts accounts;
  accounts.start[0] = 1'000'000;
  accounts.start[7] = -250'000;
  accounts.transactions = {Transaction("020590", 1, 21, 200'000), Transaction("170690", 8, 7, -55'000),
                           Transaction("170690", 3, 0, 42)};
  // Item 1; a new year and start date; 250 for account 1 and 500 for account 8 (a liability: -500.00); Y.
  tm.keys().Type("1\r").Type(std::string(9, '\b') + "1991/92\r" + std::string(6, '\b') + "010491\r");
  // One entry for each of the 14 accounts: 250 for account 1, six Enters to keep 2 to 7, 500 for
  // account 8, six more for 9 to 14, then y to save.
  tm.keys().Type("250\r" + std::string(6, '\r') + "500\r" + std::string(6, '\r')).Type("y");
  EXPECT_EQ(Run(accounts), 0) << tm.errors();
  ExpectStartedMain();

  Units start = accounts.start;
  start[0] = 2'500'000;
  start[7] = -5'000'000;
  // The expected sums start from the balances just typed, not from those on the disk before: the
  // new ones have to be in place before the totals are made.
  const Sums sums = Sum(start, accounts.transactions);
  const auto bals = tm.ReadFile("bals.dta");
  EXPECT_TRUE(HoldsRecords(bals, sums.balances));
  EXPECT_EQ(UnitsOf(bals, 1), 2'500'000);
  // 250.00 as typed plus the 20.00 transaction. For account 8 it is -500.00 and -5.50, which gives
  // -5'055'000 in record 52.
  EXPECT_EQ(UnitsOf(bals, 45), 2'700'000);
  EXPECT_EQ(UnitsOf(bals, 8), -5'000'000);
  EXPECT_EQ(UnitsOf(bals, 52), -5'055'000);
  // Account 3 has a start balance of 0 and a single movement of 42 units without a category, so
  // the amount shows up here and in no category total.
  EXPECT_EQ(UnitsOf(bals, 47), 42);
  EXPECT_EQ(UnitsOf(bals, 35), 200'000);
  EXPECT_EQ(UnitsOf(bals, 21), -55'000);
  EXPECT_EQ(bals.size(), 580u);
  EXPECT_TRUE(HoldsRecords(tm.ReadFile("anals.dta"), sums.months));
  EXPECT_EQ(tm.ReadText("YEAR.dta"), "1991/92  010491   ");
  ExpectProgressBox(tm.console().image(), kMonthsBox);
  for (const char* name : {"bals.dta.new", "anals.dta.new", "YEAR.dta.new"}) EXPECT_FALSE(tm.FileExists(name));

  // Saved at once with F2: the year file is written back as the screen holds it, here as it was.
  TestMachine again;
  WriteAccounts(again, accounts);
  // Four bytes behind the 18 the program knows; saving has to carry them over.
  again.WriteFile("YEAR.dta", "1990/91  010490   tail");
  again.keys().Type("1\r").Extended(scan::kF2);
  EXPECT_EQ(RunRecount(again.machine()), 0) << again.errors();
  EXPECT_EQ(again.ReadText("YEAR.dta"), "1990/91  010490   tail");
  EXPECT_TRUE(HoldsRecords(again.ReadFile("bals.dta"), Sum(accounts.start, accounts.transactions).balances));
}

TEST_F(RecountTest, EveryRecordOfGeneratedAccountsIsTheSumOfItsTransactions) {
  const struct {
    SampleOptions options;
    bool trailing_bytes;  // bals.dta and anals.dta hold bytes behind their records
    bool no_analysis;     // anals.dta is absent
    int short_by;         // LastRecord stops this many records before the end of the file
  } cases[] = {
      {{.transactions = 2000, .seed = 1}, false, false, 0},
      {{.transactions = 600, .seed = 2, .dates = 30}, true, false, 0},
      {{.transactions = 900, .seed = 3, .damaged = true}, false, true, 0},
      {{.transactions = 500, .seed = 4, .damaged = true}, true, false, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.seed);
    const testing::SampleFiles sample = MakeSample(c.options);
    Accounts accounts;
    // Start balances run from -7'407'402 for account 1 through 0 for account 7 to 8'641'969 for
    // account 14, so both signs and zero are covered.
    for (int a = 0; a < kAccounts; ++a) accounts.start[static_cast<std::size_t>(a)] = (a - 6) * 1'234'567;
    accounts.transactions = sample.transactions;
    // With 500 transactions and short_by 40 this is record 461, and since record 1 is the header,
    // the first 460 count.
    const int last = static_cast<int>(sample.transactions.size()) + 1 - c.short_by;
    accounts.last_record = last;
    TestMachine machine;
    WriteAccounts(machine, accounts);
    const std::string tail = "tail bytes";
    if (c.trailing_bytes) {
      auto bals = machine.ReadFile("bals.dta");
      auto anals = machine.ReadFile("anals.dta");
      bals.insert(bals.end(), tail.begin(), tail.end());
      anals.insert(anals.end(), tail.begin(), tail.end());
      machine.WriteFile("bals.dta", bals);
      machine.WriteFile("anals.dta", anals);
    }
    // With anals.dta gone the run has to make it new, and it must still come out at its full size
    // of 3600 bytes.
    if (c.no_analysis) std::remove(machine.Path("anals.dta").c_str());

    const std::vector<TransactionRecord> counted(sample.transactions.begin(), sample.transactions.begin() + (last - 1));
    const Sums sums = Sum(accounts.start, counted);
    ScreenImage completion;
    machine.keys().Type("2\r");
    // A key is asked for only when something was left out. An extra key in the other cases would
    // stay in the script and fail the check for an empty one.
    if (sums.left_out > 0) machine.keys().Capture(&completion).Type(" ");
    EXPECT_EQ(RunRecount(machine.machine()), 0) << machine.errors();
    EXPECT_TRUE(machine.keys().empty());

    const auto bals = machine.ReadFile("bals.dta");
    const auto anals = machine.ReadFile("anals.dta");
    EXPECT_TRUE(HoldsRecords(bals, sums.balances));
    EXPECT_TRUE(HoldsRecords(anals, sums.months));
    const std::size_t extra = c.trailing_bytes ? tail.size() : 0;
    EXPECT_EQ(bals.size(), 580 + extra);
    EXPECT_EQ(anals.size(), 3600 + extra);
    if (c.trailing_bytes) {
      EXPECT_EQ(std::string(bals.end() - 10, bals.end()), tail);
      EXPECT_EQ(std::string(anals.end() - 10, anals.end()), tail);
    }
    // Checks the samples as much as the program: the damaged ones must really contain misplaced
    // transactions and the others none, or one of the two paths would go untested.
    EXPECT_EQ(sums.left_out > 0, c.options.damaged);
    if (sums.left_out > 0) {
      const std::string note = std::to_string(sums.left_out) + " transactions left out";
      // The note is centred in the 28 columns inside the frame: "12 transactions left out" has 24
      // characters and starts at column 25 + 2 = 27.
      EXPECT_EQ(TextOf(completion, 14, 25 + (28 - static_cast<int>(note.size())) / 2, static_cast<int>(note.size())),
                note);
    }
  }
}

TEST_F(RecountTest, TransactionsOutOfRangeAreLeftOutOfTheirTableAndCounted) {
  Accounts accounts;
  accounts.start[0] = 10'000;
  // Most amounts double from one row to the next, so a wrong sum shows which transaction was added
  // or missed. Six rows count as left out: the first three, "-3", ".3" and the last.
  accounts.transactions = {
      Transaction("150390", 15, 3, 10'000),   // no account: counted in category 3 and March only
      Transaction("150390", 1, 31, 20'000),   // no category: on account 1 only
      Transaction("151390", 1, 3, 40'000),    // month 13: on account 1 and in category 3, in no month
      Transaction("15 390", 1, 3, 80'000),    // month " 3" is March
      Transaction("15+390", 1, 3, 1),         // so is "+3"
      Transaction("15-390", 1, 3, 2),         // "-3" and ".3" are no month
      Transaction("15.390", 1, 3, 4),
      Transaction("159990", 0, 99, 0),        // a zero amount is missed by no sum
      Transaction("159990", 2, 0, 160'000),   // without a category the month does not matter
      Transaction("150390", -1, -1, 320'000),  // in no table at all
  };
  ScreenImage completion;
  tm.keys().Type("2\r").Capture(&completion).Type("x");
  EXPECT_EQ(Run(accounts), 0) << tm.errors();
  ExpectStartedMain();

  const auto bals = tm.ReadFile("bals.dta");
  // Account 1 takes its start balance and every row that names it, whatever the category or month
  // says: 150'007 in all.
  EXPECT_EQ(UnitsOf(bals, 45), 10'000 + 20'000 + 40'000 + 80'000 + 1 + 2 + 4);
  EXPECT_EQ(UnitsOf(bals, 46), 160'000);
  EXPECT_EQ(UnitsOf(bals, 17), 10'000 + 40'000 + 80'000 + 1 + 2 + 4);
  EXPECT_TRUE(HoldsRecords(bals, Sum(accounts.start, accounts.transactions).balances));
  const auto anals = tm.ReadFile("anals.dta");
  // Only the first row, " 3" and "+3" reach March, although the category total above also holds
  // month 13, "-3" and ".3".
  EXPECT_EQ(UnitsOf(anals, 63), 10'000 + 80'000 + 1);
  EXPECT_TRUE(HoldsRecords(anals, Sum(accounts.start, accounts.transactions).months));

  // The monthly window with the count of what was left out.
  testing::ExpectScreen(completion, "tests/screens/recount-left-out.dump");
  // The files are written before the note is shown.
  EXPECT_EQ(tm.speaker().events, (std::vector<SoundEvent>{{false, 512, 1}, {false, 330, 1}, {false, 440, 1}}));
}

TEST_F(RecountTest, RecordsBeyondLastRecordAreNoTransactions) {
  // The file holds three records; LastRecord says one transaction. Neither table counts the others.
  Accounts accounts;
  accounts.transactions = {Transaction("150390", 1, 3, 10'000), Transaction("150490", 1, 3, 20'000),
                           Transaction("150590", 2, 4, 40'000)};
  // Record 1 is the header, so 2 leaves a single transaction, although the file goes on to record
  // 4.
  accounts.last_record = 2;
  tm.keys().Type("2\r");
  EXPECT_EQ(Run(accounts), 0) << tm.errors();
  const Sums sums = Sum(accounts.start, {accounts.transactions[0]});
  EXPECT_TRUE(HoldsRecords(tm.ReadFile("bals.dta"), sums.balances));
  EXPECT_TRUE(HoldsRecords(tm.ReadFile("anals.dta"), sums.months));

  // LastRecord 1, or below: no transactions at all.
  for (const int last : {1, 0, -5}) {
    TestMachine machine;
    accounts.last_record = last;
    WriteAccounts(machine, accounts);
    machine.keys().Type("2\r");
    EXPECT_EQ(RunRecount(machine.machine()), 0) << machine.errors();
    EXPECT_TRUE(HoldsRecords(machine.ReadFile("bals.dta"), Sum(accounts.start, {}).balances)) << last;
    EXPECT_EQ(machine.ReadFile("anals.dta"), AmountFile(Units(kAnalysisRecords, 0))) << last;
  }
}

TEST_F(RecountTest, ASumTooLargeForAnAmountIsReportedAndNothingIsWritten) {
  // The largest number of units an amount holds; one more no longer fits.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const struct {
    const char* name;
    std::vector<TransactionRecord> transactions;
    std::string reported;
    const std::array<const char*, 3>& box;
  } cases[] = {
      {"a current balance", {Transaction("150390", 4, 0, kMax), Transaction("150390", 4, 0, 1)},
       "the current balance of account 4", kBalancesBox},
      {"a category total", {Transaction("150390", 1, 9, kMax), Transaction("150390", 2, 9, kMax)},
       "the total of category 9", kBalancesBox},
      // The year total comes back within range before the March total goes over.
      {"a monthly total",
       {Transaction("150390", 1, 9, kMax), Transaction("150490", 1, 9, -kMax), Transaction("150391", 1, 9, 5)},
       "the total of category 9 in month 3", kMonthsBox},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestMachine machine;
    WriteAccounts(machine, WithTransactions(c.transactions));
    const Directory old = testing::Snapshot(machine.files());
    machine.keys().Type("2\r");
    EXPECT_EQ(RunRecount(machine.machine()), 1);
    EXPECT_NE(machine.errors().find(c.reported + " adds up to more than an amount can hold"), std::string::npos)
        << machine.errors();
    EXPECT_FALSE(machine.process().started_program.has_value());
    // Holds for the monthly case too, where the sums of bals.dta were already finished: both
    // tables are made before either file is written.
    EXPECT_EQ(machine.files().writes(), 0);
    EXPECT_TRUE(SameFiles(testing::Snapshot(machine.files()), old));
    ExpectProgressBox(machine.console().image(), c.box);
  }
}

TEST_F(RecountTest, MissingFilesStopTheProgramWithNothingWritten) {
  for (const char* missing : {"bals.dta", "accs.dta"}) {
    SCOPED_TRACE(missing);
    TestMachine machine;
    WriteAccounts(machine, WithTransactions({Transaction("150390", 1, 3, 10'000)}));
    // Removed before the snapshot, so the comparison also shows that the run did not create the
    // file again.
    std::remove(machine.Path(missing).c_str());
    const Directory old = testing::Snapshot(machine.files());
    // Only accs.dta needs keys: it is read after an item has been chosen, whereas a missing
    // bals.dta stops the run before the menu asks for one.
    if (std::string(missing) == "accs.dta") machine.keys().Type("2\r");
    EXPECT_EQ(RunRecount(machine.machine()), 1);
    EXPECT_NE(machine.errors().find(missing), std::string::npos) << machine.errors();
    EXPECT_FALSE(machine.process().started_program.has_value());
    EXPECT_TRUE(SameFiles(testing::Snapshot(machine.files()), old));
    // Without transactions to read, the balances window is the last screen.
    if (std::string(missing) == "accs.dta") ExpectProgressBox(machine.console().image(), kBalancesBox);
  }
}

TEST_F(RecountTest, AFailedWriteOrRenameLeavesEveryFileOldOrNew) {
  // Item 1 with a new year label saved at once: the screen writes bals.dta as it was, then the
  // program writes bals.dta, YEAR.dta and anals.dta.
  Accounts accounts;
  accounts.start[2] = 300'000;
  accounts.transactions = {Transaction("150390", 3, 5, 10'000), Transaction("150490", 9, 6, -20'000)};
  // The same keys drive the undisturbed run and each disturbed one, so their files can be compared
  // byte by byte.
  const auto keys = [](ScriptedKeys& k) { k.Type("1\r").Type(std::string(9, '\b') + "1991/92\r").Extended(scan::kF2); };
  TestMachine clean;
  WriteAccounts(clean, accounts);
  const Directory old = testing::Snapshot(clean.files());
  keys(clean.keys());
  ASSERT_EQ(RunRecount(clean.machine()), 0) << clean.errors();
  const Directory updated = testing::Snapshot(clean.files());
  // Unless each file changes in the undisturbed run, old and new could not be told apart below and
  // the test would prove nothing.
  for (const char* name : {"bals.dta", "anals.dta", "YEAR.dta"}) ASSERT_NE(updated.at(name), old.at(name)) << name;

  for (const Fault kind : {Fault::kWrite, Fault::kRename}) {
    // Fails the first write, then the second, and so on, each time on a new machine. The loop ends
    // when the run has fewer than nth of them: the fault does not fire and the run succeeds.
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE((kind == Fault::kWrite ? "write " : "rename ") + std::to_string(nth));
      TestMachine machine;
      WriteAccounts(machine, accounts);
      keys(machine.keys());
      machine.settings().snapshots = 0;  // recount's own writes (the snapshot's: snapshot tests)
      machine.files().FailNth(kind, nth);
      const int status = RunRecount(machine.machine());
      if (!machine.files().fault_fired()) {
        EXPECT_EQ(status, 0);
        // At least four writes and four renames were made to fail before this point, so the loop
        // cannot end early without notice.
        EXPECT_GT(nth, 4);
        break;
      }
      EXPECT_EQ(status, 1);
      EXPECT_FALSE(machine.process().started_program.has_value());
      const Directory now = testing::Snapshot(machine.files());
      EXPECT_EQ(now.size(), old.size());  // no temporary file left behind
      int replaced = 0;
      for (const auto& [name, bytes] : old) {
        ASSERT_TRUE(now.contains(name)) << name;
        const bool is_old = now.at(name) == bytes, is_new = now.at(name) == updated.at(name);
        EXPECT_TRUE(is_old || is_new) << name;
        // A file written again with the same bytes counts as old, as bals.dta does after the
        // screen has saved it unchanged.
        if (!is_old) ++replaced;
      }
      // Nothing is replaced until every new file is on the disk; once the commit record is
      // there, a failed rename is completed at once (and still reported): the three files are
      // old together or new together, never a mix.
      if (kind == Fault::kWrite) {
        EXPECT_EQ(replaced, 0);
      } else if (nth >= 2) {
        EXPECT_EQ(replaced, 3);
      }
    }
  }
}

// A save that an earlier run left half done is completed before bals.dta is
// read: the re-calculation starts from the start balances it put in place.
TEST(RecountCommitTest, AnInterruptedCommitIsCompletedBeforeTheBalancesAreRead) {
  TestMachine tm;
  Accounts accounts = WithTransactions({Transaction("150390", 1, 3, 10'000)});
  WriteAccounts(tm, accounts);
  // The interrupted save: a new bals.dta with 500.00 at the start of account 1.
  Units fresh = StaleBalances(accounts.start);
  // Only the start balance is new; record 45 keeps its stale value, so the final check also shows
  // that the current balance was made again from it.
  fresh[0] = 5'000'000;
  const std::vector<std::uint8_t> bals = AmountFile(fresh);
  const std::vector<std::uint8_t> anals = AmountFile(Units(kAnalysisRecords, 0));
  tm.WriteFile("bals.dta.new", bals);
  tm.WriteFile("anals.dta.new", anals);
  // One line for each file: the temporary name, the name it is to replace, the length in bytes and
  // the checksum as 16 hex digits. Length and checksum must match the data written above.
  auto line = [](const std::string& temporary, const std::string& target, const std::vector<std::uint8_t>& data) {
    // Sixteen digits and the terminating zero.
    char sum[17];
    std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(ContentChecksum(data)));
    return temporary + " " + target + " " + std::to_string(data.size()) + " " + sum + "\n";
  };
  // The closing line carries the number of file lines, here 2, and has to change with them.
  tm.WriteFile(kCommitRecordFile, "talmero commit record 1\n" + line("bals.dta.new", "bals.dta", bals) +
                                      line("anals.dta.new", "anals.dta", anals) + "end 2\n");
  tm.keys().Type("2\r");
  ASSERT_EQ(RunRecount(tm.machine()), 0) << tm.errors();
  const auto now = tm.ReadFile("bals.dta");
  EXPECT_EQ(UnitsOf(now, 1), 5'000'000);
  // 500.00 from the completed save plus the transaction of 1.00. Had the old bals.dta been read
  // first, the start would have been 0 and this record 10'000.
  EXPECT_EQ(UnitsOf(now, 45), 5'010'000);
}

}  // namespace
}  // namespace talmero
