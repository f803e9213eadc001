/*
 * Runs the transaction sort on test machines and checks the files, screens, sounds and exit status
 * it leaves. Small builders turn lists of records into the bytes of accs.dta and chqnos.dta; the
 * keys are queued before the run because the program reads them while it works. For the expected
 * files, the comparison tests give a snapshot of the same input to the on-disk reference on a
 * second machine. That snapshot has to be taken before the run, which replaces the files in place.
 * The last test makes file operations fail one at a time and then repairs the indexes with the
 * rebuild.
 */
#include "reorder/reorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>

#include "common/bytes.h"
#include "common/frame.h"
#include "testing/transaction_samples.h"
#include "common/transactions.h"
#include "platform/testing/screen_dump.h"
#include "platform/testing/test_machine.h"
#include "testing/settings_file.h"
#include "rebuild/rebuild.h"
#include "rebuild/rebuild_reference.h"
#include "reorder/reorder_reference.h"

namespace talmero {
namespace {

using testing::Bytes;
using testing::Directory;
using testing::Fault;
using testing::MakeSample;
using testing::SameFiles;
using testing::SampleFiles;
using testing::SampleOptions;
using testing::SampleOrder;
using testing::TestMachine;

constexpr int kNormalFore = 7, kNormalBack = 1, kTitleFore = 14, kTitleBack = 4, kMessageFore = 0,
              kMessageBack = 7;
constexpr int kHighlight = 15;  // NormalFore is not 15

// The first six values are the colours that the tests look for in single cells. The introduction
// is also compared with a stored dump, so changing a colour here means making that dump again.
std::vector<std::uint8_t> Settings() {
  return testing::SettingsFile({kNormalFore, kNormalBack, kTitleFore, kTitleBack, kMessageFore, kMessageBack,
                               0, 3, 15, 5});
}

Directory Snapshot(TestMachine& tm) { return testing::Snapshot(tm.files()); }

using testing::TextOf;

// An amount of 0 cents makes a deleted record, which the sort drops. Date and cents go into the
// text as well, so that two records with different values stay distinguishable after they have
// moved.
TransactionRecord Transaction(const std::string& date, std::int64_t cents, int link = 0, int account = 1,
                              int category = 1) {
  TransactionRecord t;
  t.Date = date;
  t.Text = date + " " + std::to_string(cents);
  // The text field is 30 characters wide in the file. Without the padding a record built here
  // would not compare equal to the same record read back.
  t.Text.resize(30, ' ');
  t.Amount = Amount::FromCents(cents);
  t.Account = account;
  t.Category = category;
  t.Link = link;
  return t;
}

// Builds accs.dta with the records from number 2 on, the header being record 1. Passing
// last_record makes a header that disagrees with the records, for the damaged cases.
std::vector<std::uint8_t> Accounts(const std::vector<TransactionRecord>& records,
                                   std::optional<int> last_record = std::nullopt) {
  TransactionHeader header;
  // The number of the last record, not the count: four records are numbers 2 to 5 and give
  // LastRecord 5, no records give 1.
  header.LastRecord = last_record.value_or(static_cast<int>(records.size()) + 1);
  // Recognisable bytes, because the sort has to carry them over into the new file; the completion
  // test looks for them in the sorted header.
  header.Password = {'i', 'j', 't', 'y', ' ', ' ', ' ', ' '};
  return testing::TransactionFileBytes(header, records);
}

// Builds chqnos.dta, again with entries from number 2. The six bytes of an entry are its place in
// the list (1, 2, 3 and so on), so a test can see which entry ended up where after the compaction,
// whatever transaction number it holds by then.
std::vector<std::uint8_t> Cheques(const std::vector<int>& transactions, std::optional<int> last_record = std::nullopt) {
  const auto header = PackChequeHeader(last_record.value_or(static_cast<int>(transactions.size()) + 1));
  std::vector<std::uint8_t> bytes(header.begin(), header.end());
  std::uint8_t tag = 0;
  for (int t : transactions) {
    ++tag;
    const auto entry = PackCheque(ChequeEntry{{tag, tag, tag, tag, tag, tag}, t});
    bytes.insert(bytes.end(), entry.begin(), entry.end());
  }
  return bytes;
}

// The records of an accs.dta file, from record 2.
std::vector<TransactionRecord> Records(const std::vector<std::uint8_t>& accs) {
  std::vector<TransactionRecord> records;
  // Starts one record length in, to pass over the header. A part record at the end fails the bound
  // and is left out, so damaged files can be read too.
  for (std::size_t at = kTransactionRecordLength; at + kTransactionRecordLength <= accs.size(); at += kTransactionRecordLength)
    records.push_back(UnpackTransaction(std::span<const std::uint8_t>(accs).subspan(at, kTransactionRecordLength)));
  return records;
}

// Writes what a run needs besides the data: the settings, and the program that it starts when it
// ends.
void Prepare(TestMachine& machine) {
  machine.WriteFile("config.dat", Settings());
  machine.WriteProgram(machine.root() + "/TALMERO/talmero");
}

// What the reference algorithm leaves for the same files.
struct Reference {
  Directory files;
  ReferenceSortOutcome outcome;
};
// Works on a machine of its own with a copy of the input, so the files of the run under test stay
// as they are. The settings file is copied along, which lets whole directories be compared
// afterwards.
Reference ReferenceRun(const Directory& input) {
  TestMachine reference;
  for (const auto& [name, bytes] : input) reference.WriteFile(name, bytes);
  const ReferenceSortOutcome outcome = ReorderOnDisk(reference.files());
  return {Snapshot(reference), outcome};
}

// The test framework makes a new fixture for each test, so tm starts without files or queued keys
// from an earlier test. Tests that loop over cases make their own machines for the same reason.
class ReorderTest : public ::testing::Test {
 protected:
  void SetUp() override { Prepare(tm); }
  int Run() { return RunReorder(tm.machine()); }
  TestMachine tm;
};

TEST_F(ReorderTest, IntroductionAndAnyKeyButYesTouchesNoFile) {
  const SampleFiles sample = MakeSample({.transactions = 40, .seed = 3});
  for (const auto& key : {KeyPress::Char('n'), KeyPress::Extended(scan::kF1), KeyPress::Char(27), KeyPress::Char('\r')}) {
    TestMachine run;
    Prepare(run);
    run.WriteFile("accs.dta", sample.accs);
    run.WriteFile("chqnos.dta", sample.chqnos);
    // The sort deletes index files early on, so this one being there afterwards shows that it did
    // not begin.
    run.WriteFile("bank1.IND", "old");
    const Directory before = Snapshot(run);
    ScreenImage intro;
    // Keeps the screen as it is when the program waits for the key; by the end of the run the
    // Please Wait box has been drawn over it.
    run.keys().Capture(&intro).Press(key);
    EXPECT_EQ(RunReorder(run.machine()), 0) << run.errors();
    EXPECT_TRUE(SameFiles(Snapshot(run), before)) << int(key.code);
    ASSERT_TRUE(run.process().started_program.has_value());
    EXPECT_EQ(*run.process().started_program, run.root() + "/TALMERO/talmero");
    EXPECT_EQ(run.console().TextAt(11, 33, 13), " Please Wait ");
    // Column 33 is the blank that leads the text, so this checks the message colours on a cell
    // without a letter.
    EXPECT_EQ(run.console().CellAt(11, 33), (Cell{' ', kMessageFore, kMessageBack}));
    EXPECT_EQ(run.console().TextAt(8, 29, 22), "\xD5" + std::string(20, '\xCD') + "\xB8");
    EXPECT_EQ(run.console().TextAt(14, 29, 22), "\xD4" + std::string(20, '\xCD') + "\xBE");
    // The introduction, its texts in colour 15 where NormalFore is not 15.
    if (key == KeyPress::Char('n')) testing::ExpectScreen(intro, "tests/screens/reorder-introduction-highlight-15.dump");
  }
}

TEST_F(ReorderTest, RunShowsTheCompletionInTheProgressWindow) {
  // Records 2 to 5 with amounts 10, 0, 0, 20: the old records 2 and 5 stay,
  // in date order; the cheque on a deleted record goes.
  tm.WriteFile("accs.dta", Accounts({Transaction("020190", 1000), Transaction("010190", 0), Transaction("030190", 0),
                                     Transaction("010190", 2000)}));
  // Entry 3 names a deleted record and goes. Entry 5 names the record that sorts first and becomes
  // 2; entry 2 becomes 3.
  tm.WriteFile("chqnos.dta", Cheques({3, 5, 2}));
  // The extension is in small letters here, unlike bank1.IND: the deletion must take both
  // spellings.
  tm.WriteFile("old.ind", "stale");
  ScreenImage done;
  // The Y starts the sort, the capture is taken while the completion waits, and the blank answers
  // it. Checks on the image see the progress window; checks on the console see what was drawn
  // after it.
  tm.keys().Type("Y").Capture(&done).Type(" ");
  EXPECT_EQ(Run(), 0) << tm.errors();
  ASSERT_TRUE(tm.process().started_program.has_value());

  const auto records = Records(tm.ReadFile("accs.dta"));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], Transaction("010190", 2000));
  EXPECT_EQ(records[1], Transaction("020190", 1000));
  const std::string header = tm.ReadText("accs.dta").substr(0, 54);
  // The length 12 is given because the zero byte would end the string early. The number 3 is
  // stored low byte first, for records 2 and 3, and the stars fill the header up to the record
  // length of 54.
  EXPECT_EQ(header, std::string("\x03\x00  ijty    ", 12) + std::string(42, '*'));
  // Cheques on old records 5 and 2 now point at records 2 and 3.
  EXPECT_EQ(tm.ReadFile("chqnos.dta"), Bytes(std::string("\x03\x00  ******"
                                                         "\x02\x02\x02\x02\x02\x02\x02\x00  "
                                                         "\x03\x03\x03\x03\x03\x03\x03\x00  "
                                                         "\x03\x03\x03\x03\x03\x03\x02\x00  ",
                                                         40)));
  // Each record is ten bytes: a number, two blanks and a date. In the first one the number is the
  // last record, 3, and the six bytes behind it hold the date of the entry appended last, 020190.
  EXPECT_EQ(tm.ReadFile("bank1.IND"), Bytes(std::string("\x03\x00  020190\x02\x00  010190\x03\x00  020190", 30)));
  EXPECT_FALSE(tm.FileExists("old.ind"));
  EXPECT_FALSE(tm.FileExists("accs2.dta"));
  EXPECT_FALSE(tm.FileExists("chqnos2.dta"));

  // The screen: cleared after the index files went, the progress window, the message.
  EXPECT_EQ(TextOf(done, 7, 10, 62), "\xD5" + std::string(60, '\xCD') + "\xB8");
  EXPECT_EQ(TextOf(done, 13, 10, 62), "\xD4" + std::string(60, '\xCD') + "\xBE");
  EXPECT_EQ(done.at(10, 72), (Cell{' ', 8, 0}));  // the shadow
  EXPECT_EQ(TextOf(done, 10, 11, 60), " " + std::string(" Sort Completed - Press any key to return to Main Menu ") + "    ");
  // The message is 55 characters long with its blanks and starts at column 12, hence the end at
  // 66.
  for (int col = 12; col <= 66; ++col) ASSERT_EQ(done.at(10, col).fore, 14) << col;
  EXPECT_EQ(done.at(10, 12).back, kNormalBack);
  // The row for the note about left out transactions stays blank, since both records got their
  // entries.
  EXPECT_EQ(TextOf(done, 12, 11, 60), std::string(60, ' '));
  EXPECT_EQ(done.at(4, 31), (Cell{' ', kHighlight, kNormalBack}));  // the title went with the clear
  EXPECT_EQ(done.at(20, 23).back, kNormalBack);
  EXPECT_EQ(done.at(25, 80).back, kNormalBack);
  EXPECT_FALSE(done.cursor.visible);
  EXPECT_EQ(tm.speaker().events,
            (std::vector<testing::SoundEvent>{{false, 512, 1}, {false, 330, 1}, {false, 440, 1}}));
  // This is the final console, after the key: the completion window has given way to the box shown
  // while the main program starts.
  EXPECT_EQ(tm.console().TextAt(11, 33, 13), " Please Wait ");
}

// Draws each kind of progress line at row 10 and compares it part by part, text and colours. The
// line that compacting shows is one less than its arguments, which are record numbers: 12346 and
// 301 appear as 12345 and 300.
TEST_F(ReorderTest, ProgressLines) {
  Context c(tm.machine());
  StartUp(c, FunctionKeys::kAbandon);
  // Counters are padded to four places and grow to five when they must. The exception is the
  // current record while indexing, which has one blank on either side and no padding, so what
  // follows it moves with its length.
  const struct {
    std::function<void()> show;
    int col;
    std::vector<std::pair<std::string, int>> parts;  // text and foreground
  } cases[] = {
      {[&] { ShowCompacting(c, 2, 2); }, 15,
       {{" Compacting - ", kHighlight}, {"   1", 15}, {" records considered ", 14}, {"   1", 15}, {" saved ", 14}}},
      {[&] { ShowCompacting(c, 12346, 301); }, 15,
       {{" Compacting - ", kHighlight}, {"12345", 15}, {" records considered ", 14}, {" 300", 15}, {" saved ", 14}}},
      {[&] { ShowSorting(c, 17, 3); }, 25, {{"Sorting record ", 14}, {"  17", 15}, {" - Pass ", 14}, {"   3", 15}}},
      {[&] { ShowWriting(c, 250); }, 21, {{"Writing record ", 14}, {" 250", 15}}},
      {[&] { ShowIndexing(c, 9, 300); }, 14,
       {{" Creating Index Entries for Record No. ", 14}, {" 9 ", 15}, {" of ", 14}, {" 300", 15}}},
      {[&] { ShowIndexing(c, 1234, 1234); }, 14,
       {{" Creating Index Entries for Record No. ", 14}, {" 1234 ", 15}, {" of ", 14}, {"1234", 15}}},
  };
  for (const auto& t : cases) {
    t.show();
    // Runs on through the parts, so each part has to begin right where the one before it ended.
    int col = t.col;
    for (const auto& [text, fore] : t.parts) {
      EXPECT_EQ(tm.console().TextAt(10, col, static_cast<int>(text.size())), text);
      for (std::size_t i = 0; i < text.size(); ++i, ++col)
        ASSERT_EQ(tm.console().CellAt(10, col), (Cell{static_cast<std::uint8_t>(text[i]), static_cast<std::uint8_t>(fore),
                                                       kNormalBack}))
            << text;
    }
  }
}

// ReorderProgress must leave the same row, cell for cell, as drawing the whole line at each step.
// The two are drawn on separate machines and compared after every call.
TEST_F(ReorderTest, ProgressForEveryRecordLeavesTheScreenOfTheWholeLines) {
  Context c(tm.machine());
  StartUp(c, FunctionKeys::kAbandon);
  TestMachine whole_machine;
  Prepare(whole_machine);
  Context whole(whole_machine.machine());
  StartUp(whole, FunctionKeys::kAbandon);
  // One object goes through all four phases, so the change from one kind of line to the next is
  // compared as well.
  ReorderProgress progress(c);
  auto same = [&](const std::string& step) {
    for (int col = 1; col <= 80; ++col)
      ASSERT_EQ(tm.console().CellAt(10, col), whole_machine.console().CellAt(10, col)) << step << " col " << col;
  };
  // Goes past 10000 so that the first counter grows from four digits to five, which shifts the
  // rest of the line.
  for (int r = 2, w = 2; r <= 10003; ++r) {
    progress.Compacting(r, w);
    ShowCompacting(whole, r, w);
    same("compacting " + std::to_string(r));
    // The saved count stands still at every third record, so steps where one counter changes are
    // covered as well as steps where both do.
    if (r % 3 != 0) ++w;
  }
  // Passes after the first start over at 2 while the row still shows 9998, the last value in steps
  // of 7. The old digits must be gone.
  for (int pass = 1; pass <= 3; ++pass)
    for (int i = 2; i <= 10002; i += 7) {
      progress.Sorting(i, pass);
      ShowSorting(whole, i, pass);
      same("sorting " + std::to_string(i));
    }
  for (int i = 9990; i <= 10010; ++i) {
    progress.Writing(i);
    ShowWriting(whole, i);
    same("writing " + std::to_string(i));
  }
  // The record number is not padded, so " of " moves a column to the right at 10, 100, 1000 and
  // 10000.
  for (int r = 2; r <= 10001; ++r) {
    progress.Indexing(r, 10001);
    ShowIndexing(whole, r, 10001);
    same("indexing " + std::to_string(r));
  }
}

// The counters are drawn less often than they change; the last one drawn
// is the true final count.
TEST_F(ReorderTest, TheLastCounterDrawnIsTheFinalCount) {
  // Record numbers start at 2, so 63, 64 and 65 transactions end at records 64, 65 and 66: a final
  // number on a multiple of 64 and two just behind it.
  for (int transactions : {1, 63, 64, 65, 1000}) {
    TestMachine run;
    Prepare(run);
    // Without deleted records the number kept equals the number made, and the final count is known
    // beforehand.
    run.WriteFile("accs.dta", MakeSample({.transactions = transactions, .zero_amount_percent = 0}).accs);
    Context c(run.machine());
    StartUp(c, FunctionKeys::kAbandon);
    // Called directly, not through RunReorder, whose completion message would cover the counter in
    // row 10.
    const SortOutcome outcome = SortTransactions(c);
    ASSERT_EQ(outcome.kept, transactions);
    TestMachine whole_machine;
    Prepare(whole_machine);
    Context whole(whole_machine.machine());
    StartUp(whole, FunctionKeys::kAbandon);
    ShowIndexing(whole, transactions + 1, transactions + 1);
    EXPECT_EQ(run.console().TextAt(10, 14, 55), whole_machine.console().TextAt(10, 14, 55)) << transactions;
  }
}

TEST(SortKeyTableTest, OrdersLikeTheCocktailSortAndCountsItsPassesTruthfully) {
  std::mt19937 random(11);
  // The expected passes are one that finds the ascending runs, then merge passes that halve their
  // number: five runs become 3, 2 and 1, which makes 1 + 3 = 4. Equal neighbours belong to the
  // same run, so a table in order needs the first pass and no merge.
  const struct {
    const char* name;
    std::vector<float> keys;  // elements 2 onwards
    int passes;
  } cases[] = {
      {"empty", {}, 1},
      {"one", {5}, 1},
      {"in order, with equal keys", {1, 2, 2, 3, 3, 3, 9}, 1},
      {"two runs", {1, 4, 7, 2, 3, 8}, 2},
      {"reversed", {8, 7, 6, 5, 4, 3, 2, 1}, 4},  // 8 runs: 1 + 3 merge passes
      {"five runs", {5, 4, 3, 2, 1}, 4},
  };
  for (const auto& c : cases) {
    // Elements 0 and 1 are fillers, which makes the index of a key the number of its record.
    std::vector<float> keys = {0, 0};
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    // Starts as the identity, so after the sort each element tells which record has come to its
    // place.
    std::vector<int> positions(keys.size());
    for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<int>(i);
    std::vector<std::pair<int, int>> shown;
    const int passes = SortKeyTable(keys, positions, [&](int i, int pass) { shown.emplace_back(i, pass); });
    EXPECT_EQ(passes, c.passes) << c.name;
    // Each pass shows its elements in turn; the first one looks at each
    // element but the last, as a forward bubble pass does.
    const int n = static_cast<int>(c.keys.size());
    // With 6 keys in elements 2 to 7 the first pass shows 2 to 6 and a merge pass 2 to 7. With one
    // key or none the loop does not run and nothing is shown.
    std::vector<std::pair<int, int>> expected;
    for (int i = 2; i <= n; ++i) expected.emplace_back(i, 1);
    for (int pass = 2; pass <= c.passes; ++pass)
      for (int i = 2; i <= n + 1; ++i) expected.emplace_back(i, pass);
    EXPECT_EQ(shown, expected) << c.name;
    EXPECT_TRUE(std::is_sorted(keys.begin() + 2, keys.end())) << c.name;
  }
  // Random tables with many equal keys: the order of a stable sort.
  for (int round = 0; round < 200; ++round) {
    const int n = static_cast<int>(random() % 300);
    std::vector<float> keys = {0, 0};
    // Up to 299 records share 20 key values, so ties are frequent and an unstable sort would be
    // noticed.
    for (int i = 0; i < n; ++i) keys.push_back(static_cast<float>(random() % 20));
    std::vector<int> positions(keys.size());
    for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<int>(i);
    std::vector<int> expected(positions.begin() + 2, positions.end());
    // Has to come before SortKeyTable: the comparison looks up keys by their old positions, and
    // the sort moves the keys.
    std::stable_sort(expected.begin(), expected.end(),
                     [&](int a, int b) { return keys[static_cast<std::size_t>(a)] < keys[static_cast<std::size_t>(b)]; });
    SortKeyTable(keys, positions, [](int, int) {});
    ASSERT_EQ(std::vector<int>(positions.begin() + 2, positions.end()), expected);
  }
}

// The main comparison: whole directories after the run against those of the reference, for
// different orders, few dates, many deleted records, no cheques and damaged fields. Further checks
// on the result itself would catch a mistake that both algorithms share.
TEST_F(ReorderTest, FilesEqualTheReferenceAlgorithmOnGeneratedData) {
  const SampleOptions cases[] = {
      {.transactions = 400, .order = SampleOrder::kRandom, .seed = 1},
      {.transactions = 400, .order = SampleOrder::kReversed, .seed = 2},
      {.transactions = 400, .order = SampleOrder::kSorted, .seed = 3, .zero_amount_percent = 0},
      {.transactions = 400, .order = SampleOrder::kSorted, .seed = 4},
      {.transactions = 600, .order = SampleOrder::kRandom, .seed = 5, .dates = 3, .linked_percent = 40},
      {.transactions = 300, .order = SampleOrder::kRandom, .seed = 6, .zero_amount_percent = 50, .cheques = 100},
      {.transactions = 500, .order = SampleOrder::kRandom, .seed = 7, .cheques = 0},
      {.transactions = 600, .order = SampleOrder::kRandom, .seed = 8, .cheques = 60, .damaged = true},
      {.transactions = 600, .order = SampleOrder::kReversed, .seed = 9, .dates = 4, .cheques = 60, .damaged = true},
      {.transactions = 0, .seed = 10},
      {.transactions = 1, .seed = 11},
  };
  for (const SampleOptions& options : cases) {
    const SampleFiles sample = MakeSample(options);
    TestMachine run;
    Prepare(run);
    run.WriteFile("accs.dta", sample.accs);
    run.WriteFile("chqnos.dta", sample.chqnos);
    // Taken before the run, because RunReorder replaces these very files.
    const Reference reference = ReferenceRun(Snapshot(run));
    ScreenImage done;
    run.keys().Type("y").Capture(&done).Type("y");
    ASSERT_EQ(RunReorder(run.machine()), 0) << run.errors();
    const std::string label = "seed " + std::to_string(options.seed);
    EXPECT_TRUE(SameFiles(Snapshot(run), reference.files)) << label;
    // Makes sure that the damaged samples do hold transactions without an index file, and the
    // others none; otherwise the checks of the note below would test nothing.
    EXPECT_EQ(reference.outcome.left_out > 0, options.damaged) << label;
    if (reference.outcome.left_out > 0) {
      const std::string note = std::to_string(reference.outcome.left_out) + " transactions left out of the indexes";
      // The note is centred in the 60 columns from column 11. A note of 38 characters leaves 22,
      // half of them in front, and so starts at column 22.
      EXPECT_EQ(TextOf(done, 12, 11 + (60 - static_cast<int>(note.size())) / 2, static_cast<int>(note.size())), note);
    } else {
      EXPECT_EQ(TextOf(done, 12, 11, 60), std::string(60, ' '));
    }
    if (options.order == SampleOrder::kSorted) {
      // Dates already in order must cost just the one pass that finds this out.
      EXPECT_EQ(reference.outcome.passes, 1) << label;
    }

    const auto records = Records(run.ReadFile("accs.dta"));
    // Every transaction but the deleted ones, none lost, in date order.
    std::size_t expected_kept = 0;
    // An amount of zero marks a deleted record; the others have to be there after the sort.
    for (const TransactionRecord& t : sample.transactions) expected_kept += t.Amount.units() != 0;
    EXPECT_EQ(records.size(), expected_kept) << label;
    // The keys are narrowed to float because the key table holds floats. Dates that are equal
    // there keep their old order, and a finer comparison could take that for disorder.
    EXPECT_TRUE(std::is_sorted(records.begin(), records.end(), [](const auto& a, const auto& b) {
      return static_cast<float>(SortKey(a.Date)) < static_cast<float>(SortKey(b.Date));
    })) << label;
    if (!options.damaged) {
      // Linked pairs stay pairs; the index set is the one the rebuild makes.
      for (std::size_t i = 0; i < records.size(); ++i) {
        // The record at index i has number i + 2. For index 3 that is record 5, and its partner
        // must be record 4 or 6 and link back to 5.
        const int link = records[i].Link, self = static_cast<int>(i) + 2;
        if (link == 0) continue;
        ASSERT_TRUE(link == self + 1 || link == self - 1) << label;
        EXPECT_EQ(records[static_cast<std::size_t>(link - 2)].Link, self) << label;
      }
      // Gets the sorted accs.dta and nothing else, so its indexes depend on the transactions
      // alone. Other files are passed over by name.
      TestMachine rebuilt;
      rebuilt.WriteFile("accs.dta", run.ReadFile("accs.dta"));
      RebuildIndexesOnDisk(rebuilt.files());
      for (const auto& [name, bytes] : Snapshot(rebuilt))
        if (name.ends_with(".IND")) {
          EXPECT_EQ(run.ReadFile(name), bytes) << label << " " << name;
        }
    }
  }
}

TEST_F(ReorderTest, DamagedFilesAreSortedWithoutLossOrCrash) {
  const std::vector<TransactionRecord> records = {
      Transaction("050190", 100, 0, 0, 3),       // no account index
      Transaction("040190", 100, 0, 15, 31),     // neither
      Transaction("0301 0", 100, 30000),         // a link that points nowhere
      Transaction("020190", 100, 0, 3, -1),      // no category index
      Transaction("AB0190", 100, 1),             // a link to the header
      Transaction(std::string(6, '\0'), 100, 0),  // no date at all
  };
  // The six records are numbers 2 to 7. In the cheque list of the first case 0, 1, -5, 8 and 30000
  // therefore name no transaction, and 7 is named twice.
  const struct {
    const char* name;
    std::vector<std::uint8_t> accs, chqnos;
  } cases[] = {
      {"bad fields", Accounts(records), Cheques({0, 1, -5, 30000, 8, 7, 7, 2})},
      {"LastRecord beyond the end", Accounts(records, 500), Cheques({4}, 30)},
      {"LastRecord 0", Accounts(records, 0), Cheques({4}, 0)},
      {"LastRecord negative", Accounts(records, -2), Cheques({4}, -3)},
      {"a record cut short",
       [&] {
         auto bytes = Accounts(records);
         // Cuts into the last record, number 7, of which 47 of 54 bytes remain.
         bytes.resize(bytes.size() - 7);
         return bytes;
       }(),
       Cheques({7, 6})},
      {"a cheque file cut short",
       Accounts(records),
       [] {
         auto bytes = Cheques({4, 3, 2});
         bytes.resize(bytes.size() - 4);
         return bytes;
       }()},
      {"missing files", {}, {}},
  };
  for (const auto& c : cases) {
    TestMachine run;
    Prepare(run);
    // Empty bytes stand for a file that is not there at all, as in the last case.
    if (!c.accs.empty()) run.WriteFile("accs.dta", c.accs);
    if (!c.chqnos.empty()) run.WriteFile("chqnos.dta", c.chqnos);
    const Reference reference = ReferenceRun(Snapshot(run));
    run.keys().Type("y").Type(" ");
    ASSERT_EQ(RunReorder(run.machine()), 0) << c.name << run.errors();
    EXPECT_TRUE(SameFiles(Snapshot(run), reference.files)) << c.name;
    // The exact count also shows that no temporary file is left, and that missing data files have
    // been created.
    EXPECT_EQ(Snapshot(run).size(), 47u) << c.name;  // config.dat, accs.dta, chqnos.dta, 44 index files
  }
  // Nothing of the transactions is lost: all six are kept (none has amount
  // 0); three of them are missing from an index.
  tm.WriteFile("accs.dta", Accounts(records));
  ScreenImage done;
  tm.keys().Type("y").Capture(&done).Type(" ");
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Records(tm.ReadFile("accs.dta")).size(), 6u);
  EXPECT_EQ(TextOf(done, 12, 11, 60), std::string(11, ' ') + "3 transactions left out of the indexes" + std::string(11, ' '));
  EXPECT_EQ(done.at(12, 22), (Cell{'3', kHighlight, kNormalBack}));
}

TEST_F(ReorderTest, ChequeFilesWithoutEntries) {
  const auto accs = Accounts({Transaction("020190", 100), Transaction("010190", 100)});
  // A before without a value leaves the file out, which is a different case from a file of no
  // bytes. Entries begin at number 2, so a LastRecord of 0 or 1 means that there are none,
  // whatever bytes follow.
  const struct {
    const char* name;
    std::optional<std::vector<std::uint8_t>> before;
    std::vector<std::uint8_t> after;
  } cases[] = {
      {"missing: created empty by the open, nothing written", std::nullopt, {}},
      {"empty", std::vector<std::uint8_t>{}, {}},
      {"LastRecord 0 with stale entries", Cheques({2, 3}, 0), Cheques({2, 3}, 0)},
      {"LastRecord 1 with a stale entry: left as it is", Cheques({2}, 1), Cheques({2}, 1)},
  };
  for (const auto& c : cases) {
    TestMachine run;
    Prepare(run);
    run.WriteFile("accs.dta", accs);
    if (c.before) run.WriteFile("chqnos.dta", *c.before);
    run.keys().Type("y").Type(" ");
    ASSERT_EQ(RunReorder(run.machine()), 0) << c.name;
    EXPECT_EQ(run.ReadFile("chqnos.dta"), c.after) << c.name;
  }
}

TEST_F(ReorderTest, HeaderOnlyGivesAnEmptySet) {
  tm.WriteFile("accs.dta", Accounts({}));
  tm.WriteFile("chqnos.dta", Cheques({}));
  tm.keys().Type("y").Type(" ");
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(tm.ReadFile("accs.dta"), Accounts({}));
  for (const auto& [name, bytes] : Snapshot(tm))
    if (name.ends_with(".IND")) {
      // With no entry appended an index file is just its first four bytes: the last record, 1, and
      // two blanks.
      EXPECT_EQ(bytes, Bytes(std::string("\x01\x00  ", 4))) << name;
    }
}

TEST_F(ReorderTest, LeftoverSortedCopyDoesNotReachTheNewFile) {
  const SampleFiles sample = MakeSample({.transactions = 50, .seed = 12});
  tm.WriteFile("accs.dta", sample.accs);
  tm.WriteFile("chqnos.dta", sample.chqnos);
  // Run before the leftover is written, so the expected files come from an input without it.
  const Reference reference = ReferenceRun(Snapshot(tm));
  // At 500 records the leftover is much longer than the new copy of at most 51. If the copy were
  // written over it without emptying it first, the rest would show up behind the new records.
  tm.WriteFile("accs2.dta", std::vector<std::uint8_t>(500 * kTransactionRecordLength, 'x'));
  tm.keys().Type("y").Type(" ");
  ASSERT_EQ(Run(), 0);
  EXPECT_TRUE(SameFiles(Snapshot(tm), reference.files));
}

// accs.dta longer than record numbers reach: records behind record 32767
// that are all deleted ones (Amount zero, whatever else they hold, a part
// record at the end among them) are dropped by the compaction as the
// record-by-record algorithm drops them; one that holds a transaction is
// refused with nothing changed.
TEST_F(ReorderTest, FileLongerThanRecordNumbersReachIsSortedWhenOnlyDeletedRecordsLieBehind) {
  const SampleFiles sample = MakeSample({.transactions = 40, .order = testing::SampleOrder::kRandom, .seed = 17});
  // The bytes of records 1 to 32767, and so the offset at which record 32768 begins.
  const std::size_t full = static_cast<std::size_t>(kMaxRecordNumber) * kTransactionRecordLength;
  TransactionRecord deleted = Transaction("010190", 0);
  deleted.Text = std::string(30, 'x');
  const auto deleted_bytes = PackTransaction(deleted);
  const struct {
    const char* name;
    std::size_t records_behind;
    bool with_deleted_bytes;  // the records behind hold more than zero bytes
    std::size_t part;         // bytes of a part record at the very end
    bool transaction_behind;  // one of them holds a transaction
  } cases[] = {
      {"zero records behind, a part record at the end", 2000, false, 1, false},
      {"deleted records behind", 3000, true, 0, false},
      {"a transaction behind", 3000, true, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestMachine run;
    Prepare(run);
    std::vector<std::uint8_t> accs = sample.accs;
    // Zero bytes also fill the gap between the sample's last record and record 32767; they count
    // as deleted records because their amount is zero.
    accs.resize(full + c.records_behind * kTransactionRecordLength + c.part, 0);
    if (c.with_deleted_bytes)
      for (std::size_t at = full; at + kTransactionRecordLength <= accs.size(); at += kTransactionRecordLength)
        std::copy(deleted_bytes.begin(), deleted_bytes.end(), accs.begin() + static_cast<std::ptrdiff_t>(at));
    if (c.transaction_behind) {
      const auto kept = PackTransaction(Transaction("020290", 100));
      // Record 32768 lies at offset full, so 1500 records further on is 34268, the number expected
      // in the message.
      std::copy(kept.begin(), kept.end(), accs.begin() + static_cast<std::ptrdiff_t>(full + 1500 * kTransactionRecordLength));
    }
    run.WriteFile("accs.dta", accs);
    run.WriteFile("chqnos.dta", sample.chqnos);
    run.WriteFile("bank1.IND", "old");
    const Directory before = Snapshot(run);
    // One key is enough here: the run stops with status 1 before it asks for another, and starts
    // no program.
    if (c.transaction_behind) {
      run.keys().Type("y");
      EXPECT_EQ(RunReorder(run.machine()), 1);
      EXPECT_NE(run.errors().find("record 34268 holds a transaction, and record numbers reach only 32767"),
                std::string::npos)
          << run.errors();
      EXPECT_FALSE(run.process().started_program.has_value());
      EXPECT_TRUE(SameFiles(Snapshot(run), before));
      continue;
    }
    const Reference reference = ReferenceRun(before);
    run.keys().Type("y").Type(" ");
    ASSERT_EQ(RunReorder(run.machine()), 0) << run.errors();
    EXPECT_TRUE(SameFiles(Snapshot(run), reference.files));
    // The header counts as record 1, so LastRecord times the record length is the whole file and
    // nothing may remain behind it.
    EXPECT_EQ(run.ReadFile("accs.dta").size(), static_cast<std::size_t>(LastRecordOf(run.ReadFile("accs.dta"))) * kTransactionRecordLength);
  }
}

// The cheques are entries 2 to LastRecord: a file longer than that, even
// past what record numbers reach, is sorted as the record-by-record
// algorithm sorts it, and what lies behind the entries stays.
TEST_F(ReorderTest, ChequeFileLongerThanItsEntriesIsSortedAndKeepsWhatLiesBehind) {
  const SampleFiles sample = MakeSample({.transactions = 40, .order = testing::SampleOrder::kRandom, .seed = 9});
  // At least entries 2 and 3 must exist, or there would be no cheques to re-address.
  ASSERT_GE(LastRecordOf(sample.chqnos), 3);
  tm.WriteFile("accs.dta", sample.accs);
  for (const std::uint8_t fill : {std::uint8_t{0}, std::uint8_t{'x'}}) {
    SCOPED_TRACE(fill == 0 ? "zero records" : "other bytes");
    std::vector<std::uint8_t> cheques = sample.chqnos;
    // One record more than record numbers can reach.
    cheques.resize(static_cast<std::size_t>(kMaxRecordNumber + 1) * kChequeRecordLength, fill);
    // Written again in each round, because the round before left the sorted file in its place.
    tm.WriteFile("accs.dta", sample.accs);
    tm.WriteFile("chqnos.dta", cheques);
    const Reference reference = ReferenceRun(Snapshot(tm));
    tm.keys().Type("y").Type(" ");
    ASSERT_EQ(Run(), 0) << tm.errors();
    EXPECT_TRUE(SameFiles(Snapshot(tm), reference.files));
    const auto after = tm.ReadFile("chqnos.dta");
    ASSERT_EQ(after.size(), cheques.size());
    EXPECT_TRUE(std::equal(after.end() - 1000, after.end(), cheques.end() - 1000));
  }
}

TEST_F(ReorderTest, ALoneLinkedRecordInTheLastPlaceOfAFullFile) {
  // 32766 transactions in order; the last one is linked and has no partner.
  std::vector<TransactionRecord> records(kMaxRecordNumber - 1, Transaction("010190", 100));
  records.back().Link = 5;
  tm.WriteFile("accs.dta", Accounts(records));
  tm.keys().Type("y").Type(" ");
  ASSERT_EQ(Run(), 0) << tm.errors();
  const auto after = Records(tm.ReadFile("accs.dta"));
  ASSERT_EQ(after.size(), records.size());
  // A partner behind it would need number 32768, which does not exist, so the link must be cleared
  // and nothing read or written past the end.
  EXPECT_EQ(after.back().Link, 0);
  EXPECT_EQ(LastRecordOf(tm.ReadFile("bank1.IND")), kMaxRecordNumber);
}

// Every write, rename and delete failing in turn: before the renames the old
// transactions and cheques stay as they were, after them both are new; never
// one of each. (A failing write leaves the files as a kill at that moment
// would.) The index files can then always be repaired by the rebuild.
TEST_F(ReorderTest, EachFailureLeavesTransactionsAndChequesAgreeing) {
  const SampleFiles sample = MakeSample({.transactions = 2500, .seed = 13, .cheques = 40});
  Directory input;
  input["config.dat"] = Settings();
  input["accs.dta"] = sample.accs;
  input["chqnos.dta"] = sample.chqnos;
  const Reference reference = ReferenceRun(input);
  const auto& new_accs = reference.files.at("accs.dta");
  const auto& new_cheques = reference.files.at("chqnos.dta");
  // If the sort left the cheques unchanged, a mix of old and new files could not be told from a
  // matching pair.
  ASSERT_NE(new_cheques, sample.chqnos);
  // The indexes that a rebuild makes from the given transactions, as the expected result of the
  // repair.
  auto index_set = [](const std::vector<std::uint8_t>& accs) {
    TestMachine machine;
    machine.WriteFile("accs.dta", accs);
    RebuildIndexesOnDisk(machine.files());
    Directory indexes;
    for (const auto& [name, bytes] : Snapshot(machine))
      if (name.ends_with(".IND")) indexes[name] = bytes;
    return indexes;
  };
  const Directory old_indexes = index_set(sample.accs), new_indexes = index_set(new_accs);

  for (Fault kind : {Fault::kWrite, Fault::kRename, Fault::kRemove}) {
    int failures = 0;
    // Has no upper bound: nth goes up until the run has fewer operations of this kind than that.
    // The first run without a failure must give the reference files, and it ends the loop.
    for (int nth = 1;; ++nth) {
      TestMachine run;
      Prepare(run);
      run.WriteFile("accs.dta", sample.accs);
      run.WriteFile("chqnos.dta", sample.chqnos);
      // Set after the input files are in place, so the count starts with the operations of the
      // run.
      run.files().FailNth(kind, nth);
      // The second "y" answers the completion; after a failure it answers
      // the rebuild that repairs.
      run.keys().Type("yy");
      const int status = RunReorder(run.machine());
      if (!run.files().fault_fired()) {
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(SameFiles(Snapshot(run), reference.files));
        break;
      }
      ++failures;
      const std::string label = std::string(kind == Fault::kWrite ? "write " : kind == Fault::kRename ? "rename " : "delete ") +
                                std::to_string(nth);
      ASSERT_EQ(status, 1) << label;
      EXPECT_NE(run.errors().find("injected failure"), std::string::npos) << label;
      EXPECT_FALSE(run.process().started_program.has_value()) << label;
      const auto accs = run.ReadFile("accs.dta");
      const auto cheques = run.ReadFile("chqnos.dta");
      // The two files are judged as a pair. New transactions with old cheques, or the reverse,
      // match neither line, since the cheques would then point at the wrong records.
      const bool old_files = accs == sample.accs && cheques == sample.chqnos;
      const bool new_files = accs == new_accs && cheques == new_cheques;
      ASSERT_TRUE(old_files || new_files) << label;

      // Answers the completion of the rebuild; the y left over from above has by then answered its
      // question.
      run.keys().Type(" ");
      ASSERT_EQ(RunRebuild(run.machine()), 0) << label << run.errors();
      // The repaired indexes must suit whichever transactions survived, so the expected set is
      // chosen by the outcome.
      for (const auto& [name, bytes] : old_files ? old_indexes : new_indexes)
        ASSERT_EQ(run.ReadFile(name), bytes) << label << " " << name;
    }
    // Guards against a kind of fault that the run never meets, for which the loop would end at
    // once having tested nothing.
    EXPECT_GT(failures, 0);
  }
}

}  // namespace
}  // namespace talmero
