/*
 * Runs the rebuild on a TestMachine with a chosen accs.dta and compares the whole directory it
 * leaves with the one the reference algorithm leaves on a machine of its own. Keys are queued
 * before the run: the first answers the introduction, the second the completion message, and a
 * Capture between them takes the screen that the next key answers. Some index files are also
 * spelled out byte by byte, so that agreement with the reference is not the only evidence. The
 * remaining tests cover the progress counter, damaged input, a missing accs.dta and failures in
 * the middle of a run.
 */
#include "rebuild/rebuild.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "common/bytes.h"
#include "common/frame.h"
#include "testing/transaction_samples.h"
#include "common/transactions.h"
#include "platform/testing/screen_dump.h"
#include "platform/testing/test_machine.h"
#include "testing/settings_file.h"
#include "rebuild/rebuild_reference.h"

namespace talmero {
namespace {

using testing::Bytes;
using testing::Directory;
using testing::SameFiles;
using testing::Fault;
using testing::MakeSample;
using testing::SampleFiles;
using testing::SampleOptions;
using testing::SampleOrder;
using testing::TestMachine;

constexpr int kNormalFore = 15, kNormalBack = 1, kTitleFore = 14, kTitleBack = 4, kMessageFore = 0,
              kMessageBack = 7;
constexpr int kHighlight = 14;  // NormalFore 15

std::vector<std::uint8_t> Settings() {
  return testing::SettingsFile({kNormalFore, kNormalBack, kTitleFore, kTitleBack, kMessageFore, kMessageBack,
                               0, 3, 15, 5});
}

Directory Snapshot(TestMachine& tm) { return testing::Snapshot(tm.files()); }

using testing::TextOf;

// The amount defaults to one that is not zero; a test that wants a zero amount passes 0 for cents.
TransactionRecord Transaction(const std::string& date, int account, int category, std::int64_t cents = 100) {
  TransactionRecord t;
  t.Date = date;
  t.Amount = Amount::FromCents(cents);
  t.Account = account;
  t.Category = category;
  return t;
}

// Row 13 of the completion window, columns 18 to 63: the note centred.
std::string LeftOutLine(int left_out) {
  // The window is 46 wide inside. For one transaction the note has 37 characters, so it starts
  // after (46 - 37) / 2 = 4 blanks, at column 22, and the odd blank falls on the right.
  std::string line(46, ' ');
  if (left_out == 0) return line;
  const std::string note = std::to_string(left_out) + (left_out == 1 ? " transaction" : " transactions") +
                           " left out of the indexes";
  return line.replace((46 - note.size()) / 2, note.size(), note);
}

std::vector<std::uint8_t> Accounts(const std::vector<TransactionRecord>& records,
                                   std::optional<int> last_record = std::nullopt) {
  TransactionHeader header;
  // Record 1 is the header, so five transactions end at record 6. A test can pass another
  // last_record to make the header disagree with what the file holds.
  header.LastRecord = last_record.value_or(static_cast<int>(records.size()) + 1);
  header.Password = {'i', 'j', 't', 'y', ' ', ' ', ' ', ' '};
  return testing::TransactionFileBytes(header, records);
}

// Prepare is static and takes the machine, so that tests running several cases can set up a fresh
// machine for each one instead of sharing tm and the files left in it.
class RebuildTest : public ::testing::Test {
 protected:
  void SetUp() override { Prepare(tm); }
  static void Prepare(TestMachine& machine) {
    machine.WriteFile("config.dat", Settings());
    machine.WriteProgram(machine.root() + "/TALMERO/talmero");
  }
  int Run() { return RunRebuild(tm.machine()); }
  void ExpectStartedMain() {
    // The ASSERT guards the two dereferences below, which need a started program.
    ASSERT_TRUE(tm.process().started_program.has_value()) << tm.errors();
    EXPECT_EQ(*tm.process().started_program, tm.root() + "/TALMERO/talmero");
    EXPECT_EQ(*tm.process().started_in, tm.accounts());
  }
  // The directory that the reference algorithm leaves for the same accs.dta,
  // and its count of transactions left out.
  static std::pair<Directory, int> Reference(const std::vector<std::uint8_t>& accs) {
    // The settings are written here too, because Snapshot takes in config.dat and the two
    // directories are compared as a whole.
    TestMachine reference;
    Prepare(reference);
    reference.WriteFile("accs.dta", accs);
    const int left_out = RebuildIndexesOnDisk(reference.files());
    return {Snapshot(reference), left_out};
  }
  TestMachine tm;
};

TEST_F(RebuildTest, IntroductionAndAnyKeyButYesChangesNothing) {
  const SampleFiles sample = MakeSample({.transactions = 30});
  // Each key gets its own machine, with old index files whose contents would give away a rebuild
  // that started without a yes.
  for (const std::string key : {"n", "N", "\r", "\x1B", " ", "~"}) {
    TestMachine run;
    Prepare(run);
    run.WriteFile("accs.dta", sample.accs);
    run.WriteFile("bank1.IND", "old index");
    run.WriteFile("Typ3.IND", "old index");
    const Directory before = Snapshot(run);
    ScreenImage intro;
    // Capture is queued ahead of the key, so intro holds the screen as it stood before the answer;
    // the console afterwards holds the closing window.
    run.keys().Capture(&intro).Type(key);
    EXPECT_EQ(RunRebuild(run.machine()), 0) << run.errors();
    EXPECT_TRUE(SameFiles(Snapshot(run), before)) << "key " << int(key[0]);
    ASSERT_TRUE(run.process().started_program.has_value());
    EXPECT_TRUE(run.speaker().events.empty());
    // The introduction; the closing window over it.
    testing::ExpectScreen(intro, "tests/screens/rebuild-introduction.dump");
    testing::ExpectScreen(run.console(), "tests/screens/rebuild-leaving.dump");
  }
}

TEST_F(RebuildTest, RunShowsTheProgressWindowAndCompletion) {
  // Records 2, 3, 4 of account 2 dated 150390, 010390, 150390; a year-99
  // entry followed by a year-00 one; category 0; a zero amount.
  tm.WriteFile("accs.dta", Accounts({Transaction("150390", 2, 13), Transaction("010390", 2, 13),
                                     Transaction("150390", 2, 0), Transaction("311299", 5, 7),
                                     Transaction("010100", 5, 7, 0)}));
  tm.WriteFile("OLD.IND", "stale");
  ScreenImage done;
  tm.keys().Type("y").Capture(&done).Type("x");
  EXPECT_EQ(Run(), 0) << tm.errors();
  ExpectStartedMain();

  // Each record is 10 bytes: a two-byte number, two blanks and a date. The header's 4 is the last
  // record of the index, three entries after the header; the entries then name transactions 3, 2
  // and 4, where 2 and 4 share a date and keep their order. The explicit length is needed because
  // the zero bytes would otherwise end the string.
  EXPECT_EQ(tm.ReadFile("bank2.IND"), Bytes(std::string("\x04\x00  150390\x03\x00  010390\x02\x00  150390\x04\x00  150390", 40)));
  // The header carries the date of the entry appended last, not the latest date: transaction 3
  // came after 2, so it reads 010390. Transaction 4 has category 0 and appears in no category
  // index.
  EXPECT_EQ(tm.ReadFile("Typ13.IND"), Bytes(std::string("\x03\x00  010390\x03\x00  010390\x02\x00  150390", 30)));
  // The year is compared as two digits, so 010100 goes before 311299 although it was entered
  // later. The zero amount of transaction 6 does not keep it out.
  EXPECT_EQ(tm.ReadFile("bank5.IND"), Bytes(std::string("\x03\x00  010100\x06\x00  010100\x05\x00  311299", 30)));
  // Transactions 5 and 6 share both account 5 and category 7, so the two files must be the same
  // byte for byte.
  EXPECT_EQ(tm.ReadFile("Typ7.IND"), tm.ReadFile("bank5.IND"));
  EXPECT_EQ(tm.ReadFile("bank1.IND"), Bytes(std::string("\x01\x00  ", 4)));
  // An index file whose name is not in the set is deleted with the rest.
  EXPECT_FALSE(tm.FileExists("OLD.IND"));
  EXPECT_FALSE(tm.FileExists("dumy.ind"));
  EXPECT_TRUE(SameFiles(Snapshot(tm), Reference(tm.ReadFile("accs.dta")).first));

  // Completion: the prompts blanked, the progress window, the message over the counter.
  EXPECT_EQ(TextOf(done, 18, 30, 21), std::string(21, ' '));
  EXPECT_EQ(done.at(18, 30), (Cell{' ', kNormalFore, kNormalBack}));
  EXPECT_EQ(TextOf(done, 20, 17, 48), std::string(48, ' '));
  EXPECT_EQ(TextOf(done, 8, 17, 48), "\xD5" + std::string(46, '\xCD') + "\xB8");
  EXPECT_EQ(TextOf(done, 14, 17, 48), "\xD4" + std::string(46, '\xCD') + "\xBE");
  EXPECT_EQ(TextOf(done, 10, 18, 46), "   Creating Index Entries for Record No." + std::string(6, ' '));
  EXPECT_EQ(done.at(10, 21), (Cell{'C', kHighlight, kNormalBack}));
  EXPECT_EQ(TextOf(done, 12, 18, 46), " " + std::string(" Re-calculation Completed - Press any key ") + "   ");
  EXPECT_EQ(done.at(12, 19), (Cell{' ', kMessageFore, kMessageBack}));
  // The message has 42 characters from column 19, so column 60 is the last cell in its colours.
  EXPECT_EQ(done.at(12, 60), (Cell{' ', kMessageFore, kMessageBack}));
  EXPECT_EQ(TextOf(done, 13, 18, 46), std::string(46, ' '));  // nothing left out
  EXPECT_FALSE(done.cursor.visible);
  EXPECT_EQ(tm.speaker().events,
            (std::vector<testing::SoundEvent>{{false, 512, 1}, {false, 330, 1}, {false, 440, 1}}));
  // The closing window.
  EXPECT_EQ(tm.console().TextAt(11, 34, 13), " Please Wait ");
  EXPECT_EQ(tm.console().TextAt(7, 26, 2), "\xD5\xCD");
  EXPECT_EQ(tm.console().TextAt(15, 53, 1), "\xBE");
}

TEST_F(RebuildTest, ProgressCountsRecordsRightAlignedInFourPositions) {
  const struct {
    int transactions;
    std::string counter;  // row 12 from column 34 when the entries are done
  } cases[] = {{0, "            "}, {12, "  12 of   12"}, {9999, "9999 of 9999"}, {10000, "10000 of 10000"}};
  for (const auto& c : cases) {
    TestMachine run;
    Prepare(run);
    run.WriteFile("accs.dta", MakeSample({.transactions = c.transactions}).accs);
    // RebuildIndexes is called directly here, because the completion message of a whole run is
    // written over the counter in row 12.
    Context context(run.machine());
    StartUp(context, FunctionKeys::kNone);
    RecordFile accs = run.files().OpenRecords("accs.dta", OpenMode::kReadOnly, kTransactionRecordLength);
    const RebuildOutcome outcome = RebuildIndexes(context, accs);
    EXPECT_EQ(outcome.records, c.transactions);
    // Going from 9999 to 10000 widens the count from four to five digits, which moves " of " one
    // column to the right; the counter must then be redrawn whole, or old characters would remain
    // between the numbers.
    EXPECT_EQ(run.console().TextAt(12, 34, static_cast<int>(c.counter.size())), c.counter) << c.transactions;
    if (c.transactions == 12) {
      // With "  12 of   12" from column 34, the count ends at column 37, the "o" stands at 39 and
      // the total ends at 45.
      EXPECT_EQ(run.console().CellAt(12, 37).fore, kNormalFore);
      EXPECT_EQ(run.console().CellAt(12, 39).fore, kHighlight);
      EXPECT_EQ(run.console().CellAt(12, 45).fore, kNormalFore);
    }
    if (c.transactions == 0) {
      // Header only: the 44 files, each 4 bytes long.
      const Directory files = Snapshot(run);
      EXPECT_EQ(files.size(), 46u);  // with config.dat and accs.dta
      for (const auto& [name, bytes] : files)
        if (name.ends_with(".IND")) {
          EXPECT_EQ(bytes, Bytes(std::string("\x01\x00  ", 4))) << name;
        }
    }
  }
}

TEST_F(RebuildTest, FilesEqualTheReferenceAlgorithmOnGeneratedData) {
  const SampleOptions cases[] = {
      {.transactions = 600, .order = SampleOrder::kRandom, .seed = 1},
      {.transactions = 600, .order = SampleOrder::kReversed, .seed = 2},
      {.transactions = 600, .order = SampleOrder::kSorted, .seed = 3},
      {.transactions = 900, .order = SampleOrder::kRandom, .seed = 4, .dates = 3},  // mostly equal dates
      {.transactions = 500, .order = SampleOrder::kRandom, .seed = 5, .dates = 40, .zero_amount_percent = 30},
      {.transactions = 800, .order = SampleOrder::kRandom, .seed = 6, .damaged = true},
      {.transactions = 800, .order = SampleOrder::kReversed, .seed = 7, .dates = 5, .damaged = true},
      {.transactions = 1, .seed = 8},
  };
  for (const SampleOptions& options : cases) {
    const SampleFiles sample = MakeSample(options);
    TestMachine run;
    Prepare(run);
    run.WriteFile("accs.dta", sample.accs);
    run.WriteFile("chqnos.dta", sample.chqnos);
    ScreenImage done;
    run.keys().Type("Y").Capture(&done).Type(" ");
    ASSERT_EQ(RunRebuild(run.machine()), 0) << run.errors();
    auto [expected, left_out] = Reference(sample.accs);
    // The reference machine never had this file, so it is added to what is expected; the
    // comparison then also shows that the rebuild leaves it unchanged.
    expected["chqnos.dta"] = sample.chqnos;
    EXPECT_TRUE(SameFiles(Snapshot(run), expected)) << "seed " << options.seed;
    // This checks the samples as well: a damaged one that left nothing out would not test the
    // note.
    EXPECT_EQ(left_out > 0, options.damaged) << "seed " << options.seed;
    EXPECT_EQ(TextOf(done, 13, 18, 46), LeftOutLine(left_out));
  }
}

TEST_F(RebuildTest, DamagedHeadersAndFieldsAreLeftOutAndCounted) {
  // Accounts up to 14 and categories up to 30 have index files. The first four records each have a
  // number without one: account 0, 15 or -1, or category -4. The third fails on both sides and
  // still counts once. The odd dates of the next two do not keep them out, and the last record
  // sits on both upper limits.
  const std::vector<TransactionRecord> records = {
      Transaction("010190", 0, 3),      Transaction("020190", 15, 0),  Transaction("030190", -1, 31),
      Transaction("040190", 3, -4),     Transaction("05 190", 3, 3),   Transaction(std::string(6, '\0'), 3, 0),
      Transaction("060190", 14, 30),
  };
  // With a LastRecord of 1 or less no transaction is read, although all seven are in the file, so
  // nothing counts as left out.
  const struct {
    const char* name;
    std::vector<std::uint8_t> accs;
    int left_out;
  } cases[] = {
      {"bad accounts and categories", Accounts(records), 4},
      {"LastRecord beyond the end", Accounts(records, 12), 4 + 4},  // four zero records: account 0
      {"LastRecord 1", Accounts(records, 1), 0},
      {"LastRecord 0", Accounts(records, 0), 0},
      {"LastRecord negative", Accounts(records, -7), 0},
      {"a header cut short", std::vector<std::uint8_t>{8}, 7},  // LastRecord 8, records 2 to 8 all zero
      {"an empty file", {}, 0},
  };
  for (const auto& c : cases) {
    TestMachine run;
    Prepare(run);
    run.WriteFile("accs.dta", c.accs);
    ScreenImage done;
    run.keys().Type("y").Capture(&done).Type(" ");
    ASSERT_EQ(RunRebuild(run.machine()), 0) << c.name << run.errors();
    const auto [expected, left_out] = Reference(c.accs);
    EXPECT_EQ(left_out, c.left_out) << c.name;
    EXPECT_TRUE(SameFiles(Snapshot(run), expected)) << c.name;
    EXPECT_EQ(Snapshot(run).size(), 46u) << c.name;  // no index file for a bad number
    EXPECT_EQ(TextOf(done, 13, 18, 46), LeftOutLine(c.left_out)) << c.name;
  }
  // One left out is a transaction.
  tm.WriteFile("accs.dta", Accounts({Transaction("010190", 0, 3)}));
  ScreenImage done;
  tm.keys().Type("y").Capture(&done).Type(" ");
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(TextOf(done, 13, 18, 46), "    1 transaction left out of the indexes     ");
  EXPECT_EQ(done.at(13, 22), (Cell{'1', kHighlight, kNormalBack}));
  // Account 0 has no index, yet the category entry of the same transaction is still written: being
  // left out applies to the entry, the count to the transaction.
  EXPECT_EQ(tm.ReadFile("Typ3.IND"), Bytes(std::string("\x02\x00  010190\x02\x00  010190", 20)));
}

TEST_F(RebuildTest, MissingTransactionsFileStopsWithNothingChanged) {
  tm.WriteFile("bank1.IND", "old index");
  const Directory before = Snapshot(tm);
  // One key is enough, since the run stops before the completion message; the old bank1.IND must
  // survive because accs.dta is opened before any index file goes.
  tm.keys().Type("y");
  EXPECT_EQ(Run(), 1);
  EXPECT_NE(tm.errors().find("accs.dta"), std::string::npos) << tm.errors();
  EXPECT_FALSE(tm.process().started_program.has_value());
  EXPECT_TRUE(SameFiles(Snapshot(tm), before));
}

TEST_F(RebuildTest, EachFailingWriteOrDeleteStopsTheRunAndRebuildRepairs) {
  const SampleFiles sample = MakeSample({.transactions = 200, .seed = 9});
  const Directory expected = [&] {
    auto reference = Reference(sample.accs).first;
    return reference;
  }();
  for (Fault kind : {Fault::kWrite, Fault::kRemove}) {
    // The loop has no upper bound: nth grows until a run finishes with the fault unfired, meaning
    // that it has fewer than nth such operations. That run must succeed and ends the loop for this
    // kind.
    for (int nth = 1;; ++nth) {
      TestMachine run;
      Prepare(run);
      run.WriteFile("accs.dta", sample.accs);
      run.files().FailNth(kind, nth);
      // The second "y" answers the completion; after a failure it is left
      // for the run that repairs.
      run.keys().Type("yy");
      const int status = RunRebuild(run.machine());
      if (!run.files().fault_fired()) {
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(SameFiles(Snapshot(run), expected));
        break;
      }
      // A wrong status ends the whole test here, so the open loop cannot go on from it.
      ASSERT_EQ(status, 1) << nth;
      EXPECT_NE(run.errors().find("injected failure"), std::string::npos);
      EXPECT_FALSE(run.process().started_program.has_value());
      EXPECT_EQ(run.ReadFile("accs.dta"), sample.accs);
      // Running it again repairs the index set.
      run.keys().Type(" ");
      // The same machine is used again, with whatever the stopped run left behind; the result must
      // still equal that of an undisturbed run.
      ASSERT_EQ(RunRebuild(run.machine()), 0) << run.errors();
      EXPECT_TRUE(SameFiles(Snapshot(run), expected)) << nth;
    }
  }
}

}  // namespace
}  // namespace talmero
