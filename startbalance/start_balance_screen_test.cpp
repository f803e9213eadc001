/*
 * Drives the start-balance screen with scripted keys on a test machine and checks the captured
 * pictures, the sounds and the bytes left in bals.dta and YEAR.dta. A run lays down the files,
 * queues its whole key script, goes through StartUp and then calls StartBalanceScreen, which
 * returns when the script has led it to an outcome. Captures stand in the script between keys, so
 * a picture shows the screen at that point of the dialogue. Expected files are built from kStart
 * and kCurrent by the same packing helpers that make the input. Cases that need several runs give
 * each one a fresh machine, because a save changes the files.
 */
#include "startbalance/start_balance_screen.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "common/balance_files.h"
#include "common/bytes.h"
#include "common/screen_kit.h"
#include "platform/error.h"
#include "platform/testing/screen_dump.h"
#include "platform/testing/test_machine.h"
#include "testing/settings_file.h"

namespace talmero {
namespace {

using testing::Bytes;
using testing::Fault;
using testing::SoundEvent;
using testing::TestMachine;

// The ten values all differ, so a foreground taken for a background, or one pair for another,
// fails a colour check.
constexpr int kNormalFore = 15, kNormalBack = 1, kTitleFore = 14, kTitleBack = 4, kMessageFore = 0,
              kMessageBack = 7, kValueFore = 11, kValueBack = 2, kValue2Fore = 13, kValue2Back = 5;
constexpr int kHighlight = 14;  // NormalFore 15

// Index 0 is account 1. The first seven accounts form the group whose unsigned amounts are
// positive, the last seven the group whose unsigned amounts are stored as negative.
const std::array<const char*, kAccounts> kNames = {
    "Current Account", "Deposit Account", "Building Society", "Cash in Hand", "Premium Bonds", "Savings Bank",
    "Share Account",   "Credit Card",     "Mortgage",         "Bank Loan",    "Hire Purchase", "Store Card",
    "Tax Owing",       "Family Loan"};

// Start and current balances in ten-thousandths.
constexpr std::array<std::int64_t, kAccounts> kStart = {1'000'000, 25'005'000, 0, 4'500, 0, 0, 0,
                                                         -432'100, -415'000'000, 0, 0, 0, 0, 0};
constexpr std::array<std::int64_t, kAccounts> kCurrent = {1'500'000, 25'105'000, 10'000, 4'500, 0, 0, 0,
                                                           -532'100, -410'000'000, 0, 0, 0, 0, 77};

std::vector<std::uint8_t> SettingsBytes() {
  return testing::SettingsFile({kNormalFore, kNormalBack, kTitleFore, kTitleBack, kMessageFore, kMessageBack,
                               kValueFore, kValueBack, kValue2Fore, kValue2Back});
}

// bals.dta with the balances above; the category totals hold their record
// number and a filler that is not blank, to show that saving leaves them be.
std::vector<std::uint8_t> BalanceBytes(const std::array<std::int64_t, kAccounts>& start,
                                       const std::array<std::int64_t, kAccounts>& current) {
  std::vector<std::uint8_t> bytes;
  // Records count from 1: 1 to 14 are the start balances, 15 to 44 the category totals and 45 to
  // 58 the current balances, so account a has its current balance in record a + 44.
  for (int n = 1; n <= kBalanceRecords; ++n) {
    AmountRecord record{};
    if (n <= 14)
      record = PackAmountRecord(Amount::FromUnits(start[static_cast<std::size_t>(n - 1)]));
    else if (n >= 45)
      record = PackAmountRecord(Amount::FromUnits(current[static_cast<std::size_t>(n - 45)]));
    else {
      // Record 20 holds 20.00, for example, so a total moved to another place shows up. The two
      // last bytes are overwritten after packing, since packing fills the whole record.
      record = PackAmountRecord(Amount::FromUnits(n * 10'000));
      record[8] = 'x';
      record[9] = 'y';
    }
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

// Cuts out record n, counted from 1: record 45 begins at byte 440. The file must hold at least n
// records, as nothing here checks its length.
std::vector<std::uint8_t> Record(const std::vector<std::uint8_t>& file, int n) {
  const auto begin = file.begin() + (n - 1) * kAmountRecordLength;
  return std::vector<std::uint8_t>(begin, begin + kAmountRecordLength);
}

// Gives a whole packed record, so comparing it with Record() covers all ten bytes and not just the
// amount.
std::vector<std::uint8_t> RecordOf(std::int64_t units) {
  const AmountRecord record = PackAmountRecord(Amount::FromUnits(units));
  return std::vector<std::uint8_t>(record.begin(), record.end());
}

// Compared with the machine's complete list of sounds, so a second chirp or any other sound in the
// run fails the test as well.
const std::vector<SoundEvent> kChirp = {{false, 512, 1}, {false, 330, 1}, {false, 440, 1}};

// The accounts of these tests: settings, headings, year 1990/91 from
// 010490 and the balances above.
void WriteAccounts(TestMachine& machine) {
  // The screen's own writes are counted here; the run's snapshot is tested
  // with the programs.
  machine.settings().snapshots = 0;
  // These files do not count in files().writes(): a run that saves nothing is expected to report 0
  // after this set-up.
  machine.WriteFile("config.dat", SettingsBytes());
  std::string headings;
  for (int n = 1; n <= kHeadings; ++n) {
    std::string name = n <= kAccounts ? kNames[static_cast<std::size_t>(n - 1)] : "Category " + std::to_string(n);
    // Names are padded to a fixed length and joined without separators, so a heading is found by
    // its position alone.
    name.resize(kHeadingLength, ' ');
    headings += name;
  }
  machine.WriteFile("HEADS.dat", headings);
  // Eighteen bytes: the year label in nine, the date as day, month and year in six, then three
  // blanks.
  machine.WriteFile("YEAR.dta", "1990/91  010490   ");
  machine.WriteFile("bals.dta", BalanceBytes(kStart, kCurrent));
}

// The screen on a machine of its own, after the start-up of the programs.
StartBalanceResult RunOn(TestMachine& machine, StartBalanceVariant variant = StartBalanceVariant::kAmendment) {
  // The files and the whole key script must be in place before this call, because the dialogue
  // runs to its end inside it.
  Context context(machine.machine());
  StartUp(context, FunctionKeys::kAbandonAndSave);
  return StartBalanceScreen(context, variant);
}

// Gives each test one machine with the standard accounts. Tests that loop over cases make their
// own machines and use RunOn instead.
class StartBalanceTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteAccounts(tm); }

  StartBalanceResult Run(StartBalanceVariant variant = StartBalanceVariant::kAmendment) {
    // The context is constructed with the fixture, before SetUp has written any file, so the
    // start-up has to wait until here.
    StartUp(c, FunctionKeys::kAbandonAndSave);
    return StartBalanceScreen(c, variant);
  }
  // RETURN in the year and date fields and in the rows before account a.
  testing::ScriptedKeys& ToAccount(int account) {
    // Adds to the end of the script, so it can be called again for a second round of the form.
    // Account 15 is allowed: it sends RETURN through all 14 rows and ends at the question after
    // the last one.
    tm.keys().Type("\r\r");
    for (int a = 1; a < account; ++a) tm.keys().Type("\r");
    return tm.keys();
  }
  std::string Text(int row, int col, int count) { return tm.console().TextAt(row, col, count); }
  // Static, so it also reads pictures taken on other machines. Character codes above 127 become
  // the same char values as literals such as '\xCD', which lets frame characters be compared as
  // text.
  static std::string Text(const ScreenImage& image, int row, int col, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += static_cast<char>(image.at(row, col + i).ch);
    return text;
  }
  static void ExpectColours(const ScreenImage& image, int row, int col, int count, int fore, int back) {
    // Checks cell by cell without stopping, so one failure report lists each wrong cell with its
    // row and column.
    for (int i = col; i < col + count; ++i) {
      EXPECT_EQ(image.at(row, i).fore, fore) << "row " << row << " col " << i;
      EXPECT_EQ(image.at(row, i).back, back) << "row " << row << " col " << i;
    }
  }
  void ExpectColours(int row, int col, int count, int fore, int back) {
    ExpectColours(tm.console().image(), row, col, count, fore, back);
  }
  void ExpectUnchanged() {
    EXPECT_EQ(tm.ReadFile("bals.dta"), BalanceBytes(kStart, kCurrent));
    EXPECT_EQ(tm.ReadText("YEAR.dta"), "1990/91  010490   ");
  }

  // Must stay declared before the context, which is built from it: members are constructed in this
  // order and destroyed in the reverse one.
  TestMachine tm;
  Context c{tm.machine()};
};

// The screen as drawn, waiting in the year field.
TEST_F(StartBalanceTest, DrawsTheFormAtItsRowsColumnsAndColours) {
  ScreenImage shown;
  // The picture is taken before F1 is read. F1 then ends the dialogue, which would otherwise wait
  // for a key the script does not hold.
  tm.keys().Capture(&shown).Extended(scan::kF1);
  EXPECT_EQ(Run().outcome, StartBalanceOutcome::kAbandoned);
  // Year and date in the value colours, the accounts in two colour groups, the
  // cursor underlined behind the year label.
  testing::ExpectScreen(shown, "tests/screens/start-balances-form.dump");
}

// Saving works from the year field without a visit to the rows. With each start balance unchanged,
// adding the old movement gives back the old current balance, so both files must match byte for
// byte.
TEST_F(StartBalanceTest, F2AtOnceWritesTheBalancesBackAsTheyWere) {
  tm.keys().Extended(scan::kF2);
  const StartBalanceResult result = Run();
  EXPECT_EQ(result.outcome, StartBalanceOutcome::kSaved);
  ExpectUnchanged();
  // bals.dta and YEAR.dta as new files and the commit record, then the two
  // renames.
  EXPECT_EQ(tm.files().writes(), 3);
  EXPECT_EQ(tm.files().renames(), 2);
  EXPECT_FALSE(tm.FileExists("bals.dta.new"));
  EXPECT_FALSE(tm.FileExists("YEAR.dta.new"));
  EXPECT_EQ(Text(11, 34, 13), " Please wait ");
  ExpectColours(11, 34, 13, kMessageFore, kMessageBack);
  // 0xD5 is the top left corner of the waiting window, which is still on the screen after the
  // return. On row 25 the prompt has given way to the frame's double line, 0xCD.
  EXPECT_EQ(Text(7, 20, 1), "\xD5");
  EXPECT_EQ(tm.console().CellAt(12, 62).fore, 8);  // the window's shadow over the row's amount
  EXPECT_EQ(tm.console().CellAt(12, 62).back, 0);
  EXPECT_EQ(Text(25, 18, 45), std::string(45, '\xCD'));
  EXPECT_FALSE(tm.console().cursor().visible);

  // A short file comes back as 58 whole records.
  TestMachine other;
  // The smallest files that still pass: one heading, an empty year file and a single balance
  // record. They have to be present, since an absent file is a failure.
  other.WriteFile("config.dat", SettingsBytes());
  other.WriteFile("HEADS.dat", "Current Account     ");
  other.WriteFile("YEAR.dta", "");
  other.WriteFile("bals.dta", std::vector<std::uint8_t>(Record(BalanceBytes(kStart, kCurrent), 1)));
  other.keys().Extended(scan::kF2);
  EXPECT_EQ(RunOn(other).outcome, StartBalanceOutcome::kSaved);
  std::vector<std::uint8_t> expected;
  for (int n = 1; n <= kBalanceRecords; ++n) {
    // Accounts without a stored record come back as packed zero amounts. The category records 15
    // to 44 are not the screen's to set and come back as ten zero bytes.
    const auto record = n == 1 ? RecordOf(kStart[0]) : n <= 14 || n >= 45 ? RecordOf(0) : std::vector<std::uint8_t>(10);
    expected.insert(expected.end(), record.begin(), record.end());
  }
  // The file held no current balance for account 1: its movement is -100.00, its new current balance 0.
  EXPECT_EQ(other.ReadFile("bals.dta"), expected);
  // A year file of zero bytes is written back as the same zero bytes.
  EXPECT_EQ(other.ReadFile("YEAR.dta"), std::vector<std::uint8_t>(18, 0));
}

TEST_F(StartBalanceTest, ANewStartBalanceCarriesTheMovementIntoTheCurrentBalance) {
  ScreenImage in_row, after;
  // Account 1 goes from 100.00 to 120.00 while its current balance is 150.00. The movement of
  // 50.00 stays, so the new current balance is 170.00.
  ToAccount(1).Capture(&in_row).Type("120\r").Capture(&after).Extended(scan::kF2);
  Run();
  const auto file = tm.ReadFile("bals.dta");
  EXPECT_EQ(Record(file, 1), RecordOf(1'200'000));
  EXPECT_EQ(Record(file, 45), RecordOf(1'700'000));
  // Every other record is as it was.
  auto expected = BalanceBytes(kStart, kCurrent);
  // Takes over the two records checked above, 1 and 45 (bytes 440 to 449), so that the comparison
  // of the whole file tests only the others.
  std::copy(file.begin(), file.begin() + 10, expected.begin());
  std::copy(file.begin() + 440, file.begin() + 450, expected.begin() + 440);
  EXPECT_EQ(file, expected);
  // While editing: the echo line on row 24, the blank amount cells, the cursor on column 54.
  EXPECT_EQ(Text(in_row, 24, 2, 62),
            std::string(6, ' ') + "3  Current Account      balance..............." + std::string(4, ' ') + "100.00");
  ExpectColours(in_row, 24, 7, 4, kNormalFore, kNormalBack);
  ExpectColours(in_row, 24, 11, 53, kValueFore, kValueBack);
  EXPECT_EQ(Text(in_row, 7, 54, 10), std::string(10, ' '));
  EXPECT_EQ(in_row.cursor.row, 7);
  EXPECT_EQ(in_row.cursor.col, 54);
  EXPECT_TRUE(in_row.cursor.visible);
  // Afterwards: the new amount in its row and the Net line (net 120.00 + 2500.50 + 0.45 - 43.21 - 41500.00).
  EXPECT_EQ(Text(after, 7, 54, 10), "    120.00");
  EXPECT_EQ(Text(after, 24, 64, 15), "  Net -38922.26");
  ExpectColours(after, 24, 64, 15, kValue2Fore, kValue2Back);
}

TEST_F(StartBalanceTest, TakesTheSignTypedOrTheDefaultSignOfTheGroup) {
  struct Entry {
    int account;
    std::string typed;
    std::int64_t stored;
  };
  // Account 8 turns an unsigned 500 into -500.00, but a typed sign wins. Blanks around the sign
  // are skipped, the number ends at the slash in "12/5", a lone point counts as zero, and 0.123456
  // is rounded to the four decimals kept, 0.1235.
  const std::vector<Entry> entries = {
      {8, "500", -5'000'000},       {8, "+500", 5'000'000},
      {8, "-500", -5'000'000},      {1, "-500", -5'000'000},
      {1, "+500", 5'000'000},       {1, " 500", 5'000'000},
      {13, " - 5", -50'000},
      {1, "12/5", 120'000},         {1, "0.123456", 1'235},
      {8, ".", 0},                  {1, "-12345678", -123'456'780'000},
      {1, "9999999.99", 99'999'999'900},
  };
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.typed + " on account " + std::to_string(e.account));
    TestMachine machine;
    WriteAccounts(machine);
    machine.keys().Type("\r\r");
    for (int a = 1; a < e.account; ++a) machine.keys().Type("\r");
    machine.keys().Type(e.typed + "\r").Extended(scan::kF2);
    RunOn(machine);
    const auto file = machine.ReadFile("bals.dta");
    const std::size_t i = static_cast<std::size_t>(e.account - 1);
    EXPECT_EQ(Record(file, e.account), RecordOf(e.stored));
    // For account 8 with 500 typed: -500.00 plus the movement of -10.00 gives -510.00 in record
    // 52.
    EXPECT_EQ(Record(file, e.account + 44), RecordOf(e.stored + kCurrent[i] - kStart[i]));
  }
}

// A thousands separator would end the number at its first digits: every
// amount field of both variants refuses it with its "Invalid amount", and the
// field is entered again.
TEST(StartBalanceAmountsTest, AThousandsSeparatorIsRefusedInEveryAmountField) {
  for (const StartBalanceVariant variant : {StartBalanceVariant::kAmendment, StartBalanceVariant::kRecalculation}) {
    for (int account = 1; account <= kAccounts; ++account) {
      // The comma is tried with decimals, without them, after a sign and as the first character,
      // since each puts it at a different point of the number.
      for (const char* typed : {"1,250.00", "1,250", "-2,000", ",5"}) {
        SCOPED_TRACE(std::string(typed) + " on account " + std::to_string(account) +
                     (variant == StartBalanceVariant::kAmendment ? " (amend)" : " (recount)"));
        TestMachine machine;
        WriteAccounts(machine);
        ScreenImage refused, again;
        machine.keys().Type("\r\r");
        for (int a = 1; a < account; ++a) machine.keys().Type("\r");
        // The blank only dismisses the message. It does not reach the field, which is why the
        // cursor is expected on the first amount column, 54, afterwards.
        machine.keys().Type(std::string(typed) + "\r").Capture(&refused).Type(" ").Capture(&again);
        machine.keys().Type("7\r");
        // RETURN on the last account leads to the question, where Y saves. On the others it leads
        // to the next row, where F2 saves.
        if (account < kAccounts)
          machine.keys().Extended(scan::kF2);
        else
          machine.keys().Type("Y");  // "Are all details correct?"
        const StartBalanceResult result = RunOn(machine, variant);
        EXPECT_EQ(result.outcome, StartBalanceOutcome::kSaved);
        // Accounts 1 to 7 stand on rows 7 to 13 and accounts 8 to 14 on rows 16 to 22.
        const int row = account <= 7 ? account + 6 : account + 8;
        std::string message;
        for (int col = 65; col < 79; ++col) message += static_cast<char>(refused.at(row, col).ch);
        EXPECT_EQ(message, "Invalid amount");
        EXPECT_EQ(again.cursor.row, row);
        EXPECT_EQ(again.cursor.col, 54);
        // The amount typed after the refusal is the one stored.
        const std::int64_t seven = account <= 7 ? 70'000 : -70'000;
        const auto file = machine.ReadFile("bals.dta");
        const std::size_t i = static_cast<std::size_t>(account - 1);
        EXPECT_EQ(Record(file, account), RecordOf(seven));
        EXPECT_EQ(Record(file, account + 44), RecordOf(seven + kCurrent[i] - kStart[i]));
      }
    }
  }
}

// The limit applies upwards only: 12345678 is refused while -12345678 is stored. With decimals
// that amount would need twelve columns, so it is shown in whole units, and so is the net,
// -12384720.26.
TEST_F(StartBalanceTest, RefusesAnAmountAboveTheLimitAndTakesAnyNegativeOne) {
  ScreenImage refused, after;
  ToAccount(1).Type("12345678\r").Capture(&refused).Type(" ").Type("-12345678\r").Capture(&after);
  tm.keys().Extended(scan::kF2);
  Run();
  EXPECT_EQ(Text(refused, 7, 65, 14), "Invalid amount");
  ExpectColours(refused, 7, 65, 14, kValueFore, kValueBack);
  EXPECT_FALSE(refused.cursor.visible);
  EXPECT_EQ(Record(tm.ReadFile("bals.dta"), 1), RecordOf(-123'456'780'000));
  // The field was entered again with the message gone; the wide amount keeps to its ten columns.
  EXPECT_EQ(Text(after, 7, 53, 12), ". -12345678 ");
  EXPECT_EQ(Text(after, 7, 65, 14), std::string(14, ' '));
  EXPECT_EQ(Text(after, 24, 64, 15), "  Net -12384720");
}

TEST_F(StartBalanceTest, ShowsTheNetInTheFirstGroupsColoursOnlyAboveZero) {
  struct Shade {
    std::string typed;
    std::string net;
    int fore, back;
  };
  // Without account 1 the start balances add up to -39042.26.
  const std::vector<Shade> shades = {{"39042.27", "      0.01", kValueFore, kValueBack},
                                     {"39042.26", "      0.00", kValue2Fore, kValue2Back},
                                     {"39042.25", "     -0.01", kValue2Fore, kValue2Back}};
  for (const Shade& s : shades) {
    SCOPED_TRACE(s.typed);
    TestMachine machine;
    WriteAccounts(machine);
    ScreenImage after;
    machine.keys().Type("\r\r" + s.typed + "\r").Capture(&after).Extended(scan::kF1);
    EXPECT_EQ(RunOn(machine).outcome, StartBalanceOutcome::kAbandoned);
    EXPECT_EQ(Text(after, 24, 64, 15), "  Net" + s.net);
    ExpectColours(after, 24, 64, 15, s.fore, s.back);
  }
}

// Up drops what was typed in the row it leaves, while RETURN keeps it. The 9, the 8 and the 5 are
// therefore lost, and account 2 keeps the 7.00 accepted earlier.
TEST_F(StartBalanceTest, UpGoesBackARowAndFromTheFirstRowToTheDate) {
  ScreenImage in_date, in_year;
  // Account 2 gets 7 (RETURN), account 3 is left with Up after typing 9; account 2 left with Up
  // after typing 8; account 1 left with Up: the date field.
  ToAccount(2).Type("7\r9").Extended(scan::kUp).Type("8").Extended(scan::kUp).Type("5").Extended(scan::kUp);
  tm.keys().Capture(&in_date);
  // In the date field: a date typed over the old one, then Up: back to the year field unchecked.
  tm.keys().Type(std::string(6, '\b') + "310490").Extended(scan::kUp).Capture(&in_year).Extended(scan::kF2);
  Run();
  EXPECT_EQ(in_date.cursor.row, 4);
  // Column 63 is the last of the six date cells: the cursor stays on it when the field is full.
  EXPECT_EQ(in_date.cursor.col, 63);
  EXPECT_EQ(Text(in_date, 7, 54, 10), "    100.00");
  EXPECT_EQ(Text(in_date, 8, 54, 10), "      7.00");
  EXPECT_EQ(Text(in_date, 9, 54, 10), "      0.00");
  EXPECT_EQ(in_year.cursor.row, 3);
  EXPECT_EQ(Text(in_year, 4, 58, 6), "310490");
  const auto file = tm.ReadFile("bals.dta");
  EXPECT_EQ(Record(file, 1), RecordOf(kStart[0]));
  EXPECT_EQ(Record(file, 2), RecordOf(70'000));
  EXPECT_EQ(Record(file, 3), RecordOf(0));
  EXPECT_EQ(Record(file, 46), RecordOf(70'000 + kCurrent[1] - kStart[1]));
  // F2 saved the unchecked date.
  EXPECT_EQ(tm.ReadText("YEAR.dta"), "1990/91  310490   ");
}

TEST_F(StartBalanceTest, ChecksTheDateBeforeTheRows) {
  struct Try {
    std::string typed;
    bool valid;
  };
  // Too few digits, 31 April, 29 February in a year that is not a leap year, and the same day in a
  // leap year.
  const std::vector<Try> tries = {{"01049", false}, {"310490", false}, {"290291", false}, {"290292", true}};
  for (const Try& t : tries) {
    SCOPED_TRACE(t.typed);
    TestMachine machine;
    WriteAccounts(machine);
    ScreenImage message, again;
    machine.keys().Type("\r" + std::string(6, '\b') + t.typed + "\r").Capture(&message);
    // The key is sent only when a message is waiting for it. After a valid date it would be typed
    // into the first amount.
    if (!t.valid) machine.keys().Type("x").Capture(&again);
    machine.keys().Extended(scan::kF1);
    RunOn(machine);
    if (t.valid) {
      EXPECT_EQ(message.cursor.row, 7);
      EXPECT_EQ(message.cursor.col, 54);
      EXPECT_TRUE(machine.speaker().events.empty());
      continue;
    }
    EXPECT_EQ(Text(message, 25, 19, 42), " Invalid Date - Press any key to re-enter ");
    ExpectColours(message, 25, 19, 42, kMessageFore, kMessageBack);
    EXPECT_EQ(machine.speaker().events, kChirp);
    // After the key: the frame is whole again, without the bottom prompt; the field shows the rejected text.
    EXPECT_EQ(Text(again, 25, 2, 78), std::string(78, '\xCD'));
    ExpectColours(again, 25, 18, 52, kNormalFore, kNormalBack);
    // A date of five digits is padded with one blank to match the six cells read from the screen.
    EXPECT_EQ(Text(again, 4, 58, 6), (t.typed + " ").substr(0, 6));
    EXPECT_EQ(again.cursor.row, 4);
    EXPECT_EQ(again.cursor.col, 58 + static_cast<int>(std::min<std::size_t>(t.typed.size(), 5)));
    EXPECT_EQ(machine.ReadText("YEAR.dta"), "1990/91  010490   ");
  }
}

// Nine backspaces clear the whole label field, and RETURN on the empty field is refused. The new
// label is then accepted and saved, padded again to nine characters, with the date untouched.
TEST_F(StartBalanceTest, AnEmptyYearChirpsAndStaysInTheYearField) {
  ScreenImage again;
  tm.keys().Type(std::string(9, '\b') + "\r").Capture(&again).Type("1991/92\r").Extended(scan::kF2);
  Run();
  EXPECT_EQ(tm.speaker().events, kChirp);
  EXPECT_EQ(again.cursor.row, 3);
  EXPECT_EQ(again.cursor.col, 55);
  EXPECT_EQ(tm.ReadText("YEAR.dta"), "1991/92  010490   ");
}

TEST_F(StartBalanceTest, AsksBeforeSavingAndGoesRoundAgainOnNo) {
  ScreenImage asked, round_again;
  // N leads back to the year field without writing. The second round fills the same picture again,
  // so the checks on it below see the question of that round.
  ToAccount(14).Type("250\r").Capture(&asked).Type("n").Capture(&round_again);
  // Round again: the rows keep their amounts; this time Y.
  ToAccount(15).Capture(&asked).Type("y");
  Run();
  EXPECT_EQ(Text(round_again, 25, 18, 44), " F1 abandon - F2 save - RETURN retain value ");
  EXPECT_EQ(round_again.cursor.row, 3);
  EXPECT_EQ(Text(round_again, 22, 54, 10), "   -250.00");
  EXPECT_EQ(Text(asked, 25, 18, 44), "       Are all details correct?  Y/N        ");
  ExpectColours(asked, 25, 18, 44, kMessageFore, kMessageBack);
  EXPECT_FALSE(asked.cursor.visible);
  const auto file = tm.ReadFile("bals.dta");
  EXPECT_EQ(Record(file, 14), RecordOf(-2'500'000));
  // The stored current balance is -249.9923: the movement of 0.0077 survives although the screen
  // shows two decimals.
  EXPECT_EQ(Record(file, 58), RecordOf(-2'500'000 + 77));
  EXPECT_EQ(tm.ReadText("YEAR.dta"), "1990/91  010490   ");
}

TEST_F(StartBalanceTest, F1WritesNothing) {
  struct Way {
    const char* name;
    std::function<void(testing::ScriptedKeys&)> keys;
  };
  // Covers a label typed but not accepted, one amount accepted with another half typed, and a form
  // completed up to the question.
  const std::vector<Way> ways = {
      {"in the year field", [](auto& k) { k.Type("1991/92").Extended(scan::kF1); }},
      {"in a row after changes", [](auto& k) { k.Type("\r\r55\r66").Extended(scan::kF1); }},
      {"at the question", [](auto& k) {
         k.Type("\r\r55\r");
         for (int a = 2; a <= 14; ++a) k.Type("\r");
         k.Extended(scan::kF1);
       }},
  };
  for (const Way& w : ways) {
    SCOPED_TRACE(w.name);
    TestMachine machine;
    WriteAccounts(machine);
    w.keys(machine.keys());
    Context mc(machine.machine());
    StartUp(mc, FunctionKeys::kAbandonAndSave);
    const StartBalanceResult result = StartBalanceScreen(mc, StartBalanceVariant::kAmendment);
    EXPECT_EQ(result.outcome, StartBalanceOutcome::kAbandoned);
    EXPECT_EQ(machine.files().writes(), 0);
    EXPECT_EQ(machine.ReadFile("bals.dta"), BalanceBytes(kStart, kCurrent));
    // No key is left over, so the dialogue went on as far as F1 and did not end earlier.
    EXPECT_TRUE(machine.keys().empty());
  }
}

// An empty headings file is a normal outcome with a message, while an absent one throws. The
// machines in the loop have no bals.dta, so the screen has to return before it needs that file.
TEST_F(StartBalanceTest, AnEmptyHeadingsFileShowsTheMessageAndWritesNothing) {
  for (const auto variant : {StartBalanceVariant::kAmendment, StartBalanceVariant::kRecalculation}) {
    const bool amendment = variant == StartBalanceVariant::kAmendment;
    SCOPED_TRACE(amendment ? "amendment" : "re-calculation");
    TestMachine machine;
    machine.WriteFile("config.dat", SettingsBytes());
    machine.WriteFile("HEADS.dat", "");
    machine.WriteFile("YEAR.dta", "1990/91  010490   ");
    ScreenImage shown;
    machine.keys().Capture(&shown).Type(" ");
    EXPECT_EQ(RunOn(machine, variant).outcome, StartBalanceOutcome::kNoHeadings);
    EXPECT_EQ(Text(shown, 6, 28, 18), " No Headings File ");
    ExpectColours(shown, 6, 28, 18, kHighlight, kNormalBack);
    EXPECT_EQ(Text(shown, 13, 33, 15), " Press any key ");
    ExpectColours(shown, 13, 33, 15, kMessageFore, kMessageBack);
    EXPECT_EQ(Text(shown, 4, 20, 1), "\xD5");
    EXPECT_EQ(Text(shown, 15, 61, 1), "\xBE");
    EXPECT_EQ(shown.at(16, 30).back, 0);
    // The cell just right of the window: dark grey on black where the amendment draws a shadow,
    // plain black in the re-calculation.
    EXPECT_EQ(shown.at(10, 62), amendment ? (Cell{' ', 8, 0}) : (Cell{' ', 0, 0}));
    EXPECT_FALSE(shown.cursor.visible);
    EXPECT_TRUE(machine.keys().empty());
    EXPECT_EQ(machine.files().writes(), 0);
    EXPECT_FALSE(machine.FileExists("bals.dta"));
    EXPECT_EQ(machine.ReadText("YEAR.dta"), "1990/91  010490   ");
  }
  // An absent headings file is a failure.
  TestMachine machine;
  machine.WriteFile("config.dat", SettingsBytes());
  EXPECT_THROW(RunOn(machine), PlatformError);
}

TEST_F(StartBalanceTest, TheRecalculationVariant) {
  ScreenImage bad_date, in_row, asked, after_f1;
  tm.keys().Type(std::string(9, '\b') + "1991/92").Extended(scan::kDown);  // refused: still in the year field
  // PgUp accepts the year, then has the incomplete date refused. The blank in the next line
  // dismisses the message, and four backspaces remove exactly the rejected digits before a valid
  // date is typed.
  tm.keys().Extended(scan::kPgUp).Type(std::string(6, '\b') + "3104").Extended(scan::kPgUp).Capture(&bad_date);
  tm.keys().Type(" ").Type("\b\b\b\b010491").Extended(scan::kPgUp).Capture(&in_row).Type("42").Extended(scan::kPgUp);
  for (int a = 2; a <= 14; ++a) tm.keys().Type("\r");
  tm.keys().Capture(&asked).Extended(scan::kF1).Capture(&after_f1).Extended(scan::kF2);
  const StartBalanceResult result = Run(StartBalanceVariant::kRecalculation);
  EXPECT_EQ(result.outcome, StartBalanceOutcome::kSaved);
  EXPECT_EQ(result.YearLabel, "1991/92");
  EXPECT_EQ(result.StartDate, "010491");
  // This variant's message has one more leading blank than the amendment's, so 43 cells are read
  // here against 42 there.
  EXPECT_EQ(Text(bad_date, 25, 19, 43), "  Invalid Date - Press any key to re-enter ");
  EXPECT_TRUE(in_row.cursor.visible);
  EXPECT_EQ(in_row.cursor.row, 7);
  // The question is 44 cells wide and starts at column 17, but the prompt it replaces covers 45.
  // Column 61 therefore has to be blanked separately and keeps the normal colours.
  EXPECT_EQ(Text(asked, 25, 17, 45), std::string("       Are all details correct?  Y/N        ") + " ");
  ExpectColours(asked, 25, 17, 44, kMessageFore, kMessageBack);
  ExpectColours(asked, 25, 61, 1, kNormalFore, kNormalBack);
  EXPECT_TRUE(asked.cursor.visible);
  // F1 at the question goes back to the year field, with the bottom prompt again.
  EXPECT_EQ(after_f1.cursor.row, 3);
  EXPECT_EQ(Text(after_f1, 25, 17, 45), "  F1 abandon - F2 save - RETURN retain value ");
  // The balances are saved; the year file is left to the caller.
  const auto file = tm.ReadFile("bals.dta");
  EXPECT_EQ(Record(file, 1), RecordOf(420'000));
  EXPECT_EQ(Record(file, 45), RecordOf(420'000 + kCurrent[0] - kStart[0]));
  EXPECT_EQ(tm.ReadText("YEAR.dta"), "1990/91  010490   ");
  // With YEAR.dta left to the caller a single write is enough, against three in the amendment.
  EXPECT_EQ(tm.files().writes(), 1);
  EXPECT_NE(Text(11, 34, 13), " Please wait ");
}

// A failure before the commit record is on the disk (the new bals.dta, the
// new YEAR.dta, the record) leaves the old files; a failed rename after it
// is completed at once: the new ones. Never new balances beside the old year.
TEST_F(StartBalanceTest, AFailedSaveLeavesTheOldBalances) {
  // The clean run and the failing ones share this script, so the files of the clean run are the
  // expected result wherever the save is completed.
  const auto keys = [](TestMachine& machine) {
    machine.keys().Type("\r" + std::string(6, '\b') + "020490\r120\r").Extended(scan::kF2);
  };
  TestMachine clean;
  WriteAccounts(clean);
  keys(clean);
  // Stops the test on failure, because the cases below are compared with the files of this run.
  ASSERT_EQ(RunOn(clean).outcome, StartBalanceOutcome::kSaved);
  const std::vector<std::uint8_t> new_balances = clean.ReadFile("bals.dta");
  ASSERT_EQ(clean.ReadText("YEAR.dta"), "1990/91  020490   ");
  const struct {
    Fault fault;
    int nth;
    bool new_files;
  } cases[] = {{Fault::kWrite, 1, false}, {Fault::kWrite, 2, false}, {Fault::kWrite, 3, false}, {Fault::kRename, 1, true}};
  for (const auto& f : cases) {
    SCOPED_TRACE(std::string(f.fault == Fault::kWrite ? "write " : "rename ") + std::to_string(f.nth));
    TestMachine machine;
    WriteAccounts(machine);
    keys(machine);
    machine.files().FailNth(f.fault, f.nth);
    // The failed rename throws too, although the new files are in place afterwards. The exception
    // alone does not tell a caller whether the old or the new balances are on the disk.
    EXPECT_THROW(RunOn(machine), PlatformError);
    EXPECT_EQ(machine.ReadFile("bals.dta"), f.new_files ? new_balances : BalanceBytes(kStart, kCurrent));
    EXPECT_EQ(machine.ReadText("YEAR.dta"), f.new_files ? "1990/91  020490   " : "1990/91  010490   ");
  }
}

// The width is judged after rounding: 9999999999.90 would become 10000000000 in whole units,
// eleven columns, so it moves on to "10000.00m". Halves round away from zero for both signs, and
// -0.0049 loses its minus sign along with its digits. The smallest 64-bit value is included
// because it has no positive counterpart, so its magnitude cannot be had by plain negation.
TEST(AmountTemplateTest, FitsTenColumns) {
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, "      0.00"},
      {123'400, "     12.34"},
      {123'450, "     12.35"},
      {-123'450, "    -12.35"},
      {-5'000, "     -0.50"},
      {-49, "      0.00"},
      {99'999'999'900, "9999999.99"},
      {-9'999'999'900, "-999999.99"},
      {-12'345'678'900, "  -1234568"},
      {99'999'999'990'000, "9999999999"},
      {123'456'789'012'300, " 12345.68m"},
      {-9'999'999'999'000, " -1000.00m"},
      {-99'999'999'999'000, "-10000.00m"},
      {99'999'999'999'000, " 10000.00m"},
      {std::numeric_limits<std::int64_t>::max(), "922337204m"},
      {std::numeric_limits<std::int64_t>::min(), " -922337bn"},
  };
  for (const auto& [units, text] : cases) {
    SCOPED_TRACE(units);
    EXPECT_EQ(AmountTemplate(Amount::FromUnits(units)), text);
  }
}

}  // namespace
}  // namespace talmero
