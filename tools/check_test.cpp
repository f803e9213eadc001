/*
 * Damages sets of accounts byte by byte in files of a test machine and asserts what CheckAccounts,
 * RepairSteps, the formatters and the commands make of them. DemoFiles writes the demo set and
 * patches it in place, while the tests that need chosen or generated transactions build a
 * SampleSet and write that. In both cases the damage goes into the files after a consistent set is
 * written, so a failure can be traced to one known change. The helpers count records from 1, where
 * record 1 holds LastRecord in its first two bytes and the data starts at record 2.
 */
#include "tools/check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <set>
#include <sstream>

#include "common/balance_files.h"
#include "common/bytes.h"
#include "common/settings.h"
#include "common/transactions.h"
#include "platform/testing/test_machine.h"
#include "tools/commands.h"
#include "tools/demo.h"
#include "testing/sample_set.h"
#include "tools/text_out.h"

namespace talmero {
namespace {

using testing::TestMachine;

// The demo set and a few ways of changing its bytes in place.
class DemoFiles {
 public:
  // Keeps a reference to the machine, which must outlive this object, and its own list of the
  // transactions. The setters below change the files and leave that list as it was, so T and Find
  // go on giving the undamaged values.
  explicit DemoFiles(TestMachine& tm) : tm_(tm), transactions_(DemoTransactions()) {
    WriteDemoAccounts(tm.files(), DemoOptions{});
  }
  const std::vector<TransactionRecord>& transactions() const { return transactions_; }
  // Record 1 is the header, so record 2 is element 0 and record 5 is element 3. There is no range
  // check: record must lie between 2 and LastRecord().
  const TransactionRecord& T(int record) const { return transactions_[static_cast<std::size_t>(record - 2)]; }
  // One more than the number of transactions, because of the header: three transactions are
  // records 2, 3 and 4, and LastRecord is 4.
  int LastRecord() const { return static_cast<int>(transactions_.size()) + 1; }

  // The first record for which pick holds.
  int Find(const std::function<bool(int, const TransactionRecord&)>& pick) const {
    // Searches the list taken at construction, so damage already written to the files has no
    // effect on which record is found.
    for (int r = 2; r <= LastRecord(); ++r)
      if (pick(r, T(r))) return r;
    // ADD_FAILURE marks the test as failed but lets it run on, so a record number still has to be
    // returned; 2 is the first that can be a transaction.
    ADD_FAILURE() << "the demo set has no such transaction";
    return 2;
  }
  // A pair whose second half is the very next record, so the cases can address the partner as r +
  // 1 without reading its link.
  int FirstPair() const { return Find([](int r, const TransactionRecord& t) { return t.Link == r + 1; }); }
  // An amount of 0 is what marks a transaction as deleted; the record itself stays in its place.
  int FirstDeleted() const { return Find([](int, const TransactionRecord& t) { return t.Amount.units() == 0; }); }

  // Like the other setters, reads the whole file, patches it and writes it back. The offset counts
  // bytes from the start of the file, so offset 0 is LastRecord in accs.dta, chqnos.dta and the
  // index files.
  void SetInt16(const std::string& name, std::size_t offset, int value) {
    auto bytes = tm_.ReadFile(name);
    PutInt16(bytes, offset, value);
    tm_.WriteFile(name, bytes);
  }
  // Reads the file as it is now, so unlike T it sees what the setters have changed.
  int GetInt16At(const std::string& name, std::size_t offset) const { return GetInt16(tm_.ReadFile(name), offset); }
  // Adds units to the amount of record n of bals.dta or anals.dta.
  void Nudge(const std::string& name, int record, std::int64_t units) {
    auto bytes = tm_.ReadFile(name);
    // Records are numbered from 1: record 45 of bals.dta starts after 44 whole records.
    const std::size_t at = static_cast<std::size_t>(record - 1) * kAmountRecordLength;
    // Amounts are stored in units, 100 to the cent, so a nudge of 1 is a difference of a hundredth
    // of a cent and the check still has to find it.
    PutInt64(bytes, at, GetInt64(bytes, at) + units);
    tm_.WriteFile(name, bytes);
  }
  // Gives the amount stored in the file at the time of the call; a test that wants the undamaged
  // value must take it before it calls Nudge.
  Amount AmountAt(const std::string& name, int record) const {
    return Amount::FromUnits(GetInt64(tm_.ReadFile(name), static_cast<std::size_t>(record - 1) * kAmountRecordLength));
  }
  // Here the offset counts from the start of the record. SetTransactionField(3, 46, 15), for
  // example, writes 15 at two record lengths plus 46 bytes.
  void SetTransactionField(int record, std::size_t offset, int value) {
    SetInt16(kTransactionsFile, static_cast<std::size_t>(record - 1) * kTransactionRecordLength + offset, value);
  }
  void SetDate(int record, const std::string& date) {
    auto bytes = tm_.ReadFile(kTransactionsFile);
    // The date is the first field of the record and six bytes long (DDMMYY). As many bytes are
    // copied as the string has, so a longer one would run into the text that follows.
    std::copy(date.begin(), date.end(), bytes.begin() + static_cast<std::ptrdiff_t>(record - 1) * kTransactionRecordLength);
    tm_.WriteFile(kTransactionsFile, bytes);
  }
  void SetAmount(int record, std::int64_t units) {
    auto bytes = tm_.ReadFile(kTransactionsFile);
    // The amount starts at byte 36, behind 6 bytes of date and 30 of text. Balances, totals and
    // the partner of a linked pair are left as they were, so they no longer agree with it.
    PutInt64(bytes, static_cast<std::size_t>(record - 1) * kTransactionRecordLength + 36, units);
    tm_.WriteFile(kTransactionsFile, bytes);
  }
  void SetText(int record, const std::string& text) {
    auto bytes = tm_.ReadFile(kTransactionsFile);
    // Padding before cutting gives exactly 30 characters for a text of any length, so the copy
    // fills the field and leaves nothing of the old text behind it.
    const std::string field = (text + std::string(30, ' ')).substr(0, 30);
    std::copy(field.begin(), field.end(),
              bytes.begin() + static_cast<std::ptrdiff_t>(record - 1) * kTransactionRecordLength + 6);
    tm_.WriteFile(kTransactionsFile, bytes);
  }
  // Drops the last cut bytes and leaves LastRecord in the header alone, which is how a file ends
  // up shorter than it says. cut must not be larger than the file, as the subtraction is unsigned.
  void Truncate(const std::string& name, std::size_t cut) {
    auto bytes = tm_.ReadFile(name);
    bytes.resize(bytes.size() - cut);
    tm_.WriteFile(name, bytes);
  }
  // Removes entry e of an index file, moving the later ones up.
  void RemoveIndexEntry(const std::string& name, int entry) {
    auto bytes = tm_.ReadFile(name);
    // Entry 1 is the header, so entry has to be 2 or more; entry 3 starts after two index records.
    const auto at = static_cast<std::ptrdiff_t>(entry - 1) * kIndexRecordLength;
    bytes.erase(bytes.begin() + at, bytes.begin() + at + kIndexRecordLength);
    // LastRecord goes down with the entry. Otherwise the file would also claim more entries than
    // it holds, and the case would test two kinds of damage at once.
    PutInt16(bytes, 0, GetInt16(bytes, 0) - 1);
    tm_.WriteFile(name, bytes);
  }
  // Swaps the first two neighbouring entries with different dates; returns
  // the entry number of the second.
  int SwapIndexEntries(const std::string& name) {
    auto bytes = tm_.ReadFile(name);
    // Starts at 2 to pass over the header. Entry e starts at a and its neighbour e + 1 at b; the
    // condition makes sure that the neighbour lies wholly inside the file.
    for (std::size_t e = 2; (e + 1) * kIndexRecordLength <= bytes.size(); ++e) {
      const std::size_t a = (e - 1) * kIndexRecordLength, b = e * kIndexRecordLength;
      // Bytes 4 to 9 of an entry are its date. Swapping two entries of the same date would leave
      // the file in date order, so such neighbours are passed over.
      if (std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(a + 4), bytes.begin() + static_cast<std::ptrdiff_t>(a + 10),
                     bytes.begin() + static_cast<std::ptrdiff_t>(b + 4)))
        continue;
      // The range from a to b is exactly one entry, and it changes places with the one starting at
      // b. The entries stay complete, so their order is all that is wrong.
      std::swap_ranges(bytes.begin() + static_cast<std::ptrdiff_t>(a), bytes.begin() + static_cast<std::ptrdiff_t>(b),
                       bytes.begin() + static_cast<std::ptrdiff_t>(b));
      tm_.WriteFile(name, bytes);
      // After the swap the later date comes first, so the check meets the fault at the second
      // entry: for e = 2 that is entry 3.
      return static_cast<int>(e) + 1;
    }
    ADD_FAILURE() << name << " has no two dates to swap";
    return 0;
  }

 private:
  TestMachine& tm_;
  std::vector<TransactionRecord> transactions_;
};

// Byte offsets inside a transaction record, for SetTransactionField: the account follows the
// amount that starts at byte 36, and the link comes four bytes after the account.
constexpr std::size_t kAccountField = 46, kLinkField = 50;

// The number of rules, as the summary gives it.
std::string RuleCount() { return std::to_string(CheckRules().size()); }

// Each rule once, by the name the report gives it, and the report counts
// them all.
TEST(CheckTest, TheRulesAreOneTable) {
  // One set serves both tables, so a name that is used for a rule and again for a note of advice
  // fails as well as one used twice in the same table.
  std::set<std::string_view> names;
  for (const CheckRule& rule : CheckRules()) {
    EXPECT_TRUE(names.insert(rule.name).second) << rule.name;
    EXPECT_FALSE(rule.asks.empty()) << rule.name;
  }
  for (const CheckRule& note : CheckAdvice()) {
    EXPECT_TRUE(names.insert(note.name).second) << note.name;
    EXPECT_EQ(note.repair, Repair::kNone) << note.name;
  }
  TestMachine tm;
  DemoFiles demo(tm);
  EXPECT_EQ(CheckAccounts(tm.files()).rules, static_cast<int>(CheckRules().size()));
}

// The order of the repairs: amend first, reorder before what is made from
// the transactions, rebuild left out beside reorder, recount last.
TEST(CheckTest, TheRepairsComeInTheOrderTheyDependOnEachOther) {
  // Builds a report by hand from failures that differ in nothing but their repair, and joins the
  // names of the steps with blanks. The failures are given out of order on purpose: the result
  // must follow from the dependencies and not from the order of the report.
  auto steps = [](std::initializer_list<Repair> repairs) {
    CheckReport report;
    for (Repair repair : repairs) report.failures.push_back(RuleFailure{"x", repair, "", "f", 0, "", 1});
    std::string names;
    for (Repair repair : RepairSteps(report)) names += std::string(names.empty() ? "" : " ") + std::string(RepairName(repair));
    return names;
  };
  EXPECT_EQ(steps({Repair::kRecount, Repair::kRebuild, Repair::kAmend, Repair::kNone}), "amend rebuild recount");
  EXPECT_EQ(steps({Repair::kRecount, Repair::kRebuild, Repair::kReorder}), "reorder recount");
  EXPECT_EQ(steps({Repair::kRebuild, Repair::kAmend}), "amend rebuild");
  // A failure that no utility repairs adds no step, so a report made up of such failures gives an
  // empty list.
  EXPECT_EQ(steps({Repair::kNone}), "");
}

TEST(CheckTest, TheDemoSetPasses) {
  TestMachine tm;
  DemoFiles demo(tm);
  const CheckReport report = CheckAccounts(tm.files());
  // Prints each failure in full, so that a broken demo set shows which rule fails and where, and
  // not just that passed() is false.
  for (const RuleFailure& failure : report.failures) ADD_FAILURE() << FormatFailure(failure);
  EXPECT_TRUE(report.passed());
  EXPECT_EQ(report.transactions, static_cast<int>(demo.transactions().size()));
  // The header of chqnos.dta holds its LastRecord, which counts record 1 too; one less is the
  // number of cheques.
  EXPECT_EQ(report.cheques, demo.GetInt16At(kChequesFile, 0) - 1);
  EXPECT_EQ(report.index_files, 44);
  // The demo set has to contain both unsorted and deleted transactions. They are counted and named
  // in the summary, yet the report passes, which shows that neither is taken for a fault.
  EXPECT_GT(report.out_of_order, 0);
  EXPECT_GT(report.deleted, 0);
  EXPECT_EQ(FormatSummary(report),
            "All " + RuleCount() + " rules hold: " + std::to_string(report.transactions) + " transactions (" +
                std::to_string(report.out_of_order) + " out of date order and " + std::to_string(report.deleted) +
                " deleted, which reorder sorts and removes), " + std::to_string(report.cheques) +
                " outstanding cheques, 44 index files.");
}

// One derived file damaged at a time: the rule that fails, the utility that
// repairs it and where the report points.
TEST(CheckTest, EachKindOfDamageNamesItsRuleAndRepair) {
  // One kind of damage and the failure it has to lead to. apply changes the files and returns the
  // record the report should name, with 0 for a fault of the file as a whole, such as a missing
  // entry that has no place of its own.
  struct Case {
    const char* damage;
    std::function<int(TestMachine&, DemoFiles&)> apply;  // returns the record expected in the report (-1: any)
    const char* rule;
    Repair repair;
    std::string file;
    bool only;  // no other rule fails
  };
  // The same rule can call for different repairs. A cheque of a deleted transaction is left to
  // reorder, while one that points at record 30000 has no utility; a link to the wrong record goes
  // to reorder, but a pair with one half unlinked does not. In that last case the fault is
  // reported at r + 1, the half that still has its link. Where only is false, the damage breaks
  // other rules as well: a changed amount, for instance, also upsets the balances.
  const Case cases[] = {
      {"a current balance", [](TestMachine&, DemoFiles& d) { d.Nudge(kBalancesFile, 45, 1); return 45; },
       rule::kCurrentBalances, Repair::kRecount, kBalancesFile, true},
      {"a category total", [](TestMachine&, DemoFiles& d) { d.Nudge(kBalancesFile, CategoryTotalRecord(13), -100); return CategoryTotalRecord(13); },
       rule::kCategoryTotals, Repair::kRecount, kBalancesFile, true},
      {"a monthly total", [](TestMachine&, DemoFiles& d) { d.Nudge(kAnalysisFile, AnalysisRecord(5, 13), 5000); return AnalysisRecord(5, 13); },
       rule::kMonthlyTotals, Repair::kRecount, kAnalysisFile, true},
      {"anals.dta deleted", [](TestMachine& tm, DemoFiles&) { tm.files().Remove(kAnalysisFile); return 0; },
       rule::kDataFiles, Repair::kRecount, kAnalysisFile, true},
      {"bals.dta cut short", [](TestMachine&, DemoFiles& d) { d.Truncate(kBalancesFile, 200); return 0; },
       rule::kDataFiles, Repair::kRecount, kBalancesFile, false},
      {"an index entry removed", [](TestMachine&, DemoFiles& d) { d.RemoveIndexEntry(CategoryIndexName(13), 3); return 0; },
       rule::kIndexEntries, Repair::kRebuild, CategoryIndexName(13), true},
      {"index entries out of order", [](TestMachine&, DemoFiles& d) { return d.SwapIndexEntries(AccountIndexName(1)); },
       rule::kIndexOrder, Repair::kRebuild, AccountIndexName(1), true},
      {"an index file missing", [](TestMachine& tm, DemoFiles&) { tm.files().Remove(CategoryIndexName(7)); return 0; },
       rule::kIndexFiles, Repair::kRebuild, CategoryIndexName(7), true},
      {"a stray index file", [](TestMachine& tm, DemoFiles&) { tm.WriteFile("dumy.ind", ""); return 0; },
       rule::kIndexFiles, Repair::kRebuild, "dumy.ind", true},
      {"an index file of no bytes", [](TestMachine& tm, DemoFiles&) { tm.WriteFile(AccountIndexName(4), ""); return 0; },
       rule::kIndexEntries, Repair::kRebuild, AccountIndexName(4), false},
      {"an index LastRecord beyond its file", [](TestMachine&, DemoFiles& d) { d.SetInt16(AccountIndexName(2), 0, 500); return 1; },
       rule::kIndexEntries, Repair::kRebuild, AccountIndexName(2), true},
      {"a link pointing elsewhere",
       [](TestMachine&, DemoFiles& d) { const int r = d.FirstPair(); d.SetTransactionField(r, kLinkField, r + 7); return r; },
       rule::kLinks, Repair::kReorder, kTransactionsFile, true},
      {"one half of a pair unlinked",
       [](TestMachine&, DemoFiles& d) { const int r = d.FirstPair(); d.SetTransactionField(r, kLinkField, 0); return r + 1; },
       rule::kLinks, Repair::kNone, kTransactionsFile, true},
      {"a cheque pointing nowhere", [](TestMachine&, DemoFiles& d) { d.SetInt16(kChequesFile, 16, 30000); return 2; },
       rule::kCheques, Repair::kNone, kChequesFile, true},
      {"a cheque of a deleted transaction",
       [](TestMachine&, DemoFiles& d) { d.SetInt16(kChequesFile, 16, d.FirstDeleted()); return 2; },
       rule::kCheques, Repair::kReorder, kChequesFile, true},
      {"LastRecord beyond the file",
       [](TestMachine&, DemoFiles& d) { d.SetInt16(kTransactionsFile, 0, d.LastRecord() + 5); return 1; },
       rule::kLastRecord, Repair::kReorder, kTransactionsFile, true},
      {"accs.dta cut inside its last record", [](TestMachine&, DemoFiles& d) { d.Truncate(kTransactionsFile, 20); return d.LastRecord(); },
       rule::kLastRecord, Repair::kNone, kTransactionsFile, false},
      {"an account outside 1 to 14",
       [](TestMachine&, DemoFiles& d) {
         // Takes a transaction that is neither deleted nor linked, so that the bad account is met
         // on a live record and no pair is involved.
         const int r = d.Find([](int, const TransactionRecord& t) { return t.Amount.units() != 0 && t.Link == 0; });
         // 15 is the first number above the 14 accounts, which tests the edge of the range.
         d.SetTransactionField(r, kAccountField, 15);
         return r;
       },
       rule::kTransactionFields, Repair::kNone, kTransactionsFile, false},
      {"an invalid start date",
       [](TestMachine& tm, DemoFiles&) { tm.WriteFile(kYearFile, std::string("1990/91  310290   ")); return 2; },
       rule::kYear, Repair::kAmend, kYearFile, true},
      {"31 April",
       [](TestMachine&, DemoFiles& d) {
         // The characters from the third on are month and year, so this finds a live transaction
         // of April 1990. Replacing its date by 310490 then changes the day alone. It must be live
         // because a bad date on a deleted one is repaired by reorder, as the next case shows.
         const int r = d.Find([](int, const TransactionRecord& t) { return t.Amount.units() != 0 && t.Date.substr(2) == "0490"; });
         d.SetDate(r, "310490");
         return r;
       },
       rule::kCalendarDates, Repair::kNone, kTransactionsFile, false},
      {"29 February outside a leap year, deleted",
       [](TestMachine&, DemoFiles& d) { const int r = d.FirstDeleted(); d.SetDate(r, "290291"); return r; },
       rule::kCalendarDates, Repair::kReorder, kTransactionsFile, false},
      {"a linked pair that does not cancel",
       [](TestMachine&, DemoFiles& d) {
         const int r = d.FirstPair();
         // One unit, a hundredth of a cent, is enough to keep the two amounts from adding up to
         // zero. The failure is expected at the first half, although either could be the wrong
         // one.
         d.SetAmount(r, d.T(r).Amount.units() + 1);
         return r;
       },
       rule::kLinkAmounts, Repair::kNone, kTransactionsFile, false},
      {"a linked pair with one half deleted",
       [](TestMachine&, DemoFiles& d) { const int r = d.FirstPair(); d.SetAmount(r + 1, 0); return r; },
       rule::kLinkAmounts, Repair::kNone, kTransactionsFile, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    // A new machine and a new demo set for each case, so that no damage is carried over into the
    // next.
    TestMachine tm;
    DemoFiles demo(tm);
    const int record = c.apply(tm, demo);
    const CheckReport report = CheckAccounts(tm.files());
    // Collects the whole report as the message of the assertions below, since a case that goes
    // wrong is easiest to understand from the other failures beside it.
    std::string all;
    for (const RuleFailure& failure : report.failures) all += FormatFailure(failure) + "\n";
    const auto failures = report.Of(c.rule);
    // ASSERT and not EXPECT, because the lines below read failures[0]; it ends the whole test, and
    // the remaining cases are then not run.
    ASSERT_EQ(failures.size(), 1u) << all;
    EXPECT_EQ(failures[0]->repair, c.repair) << all;
    EXPECT_EQ(failures[0]->file, c.file) << all;
    if (record >= 0) {
      EXPECT_EQ(failures[0]->record, record) << all;
    }
    if (c.only) {
      EXPECT_EQ(report.FailedRules(), 1) << all;
    }
    EXPECT_FALSE(report.passed());
  }
}

// Advice is no failure: a consistent set with something worth a look still
// passes and the command ends 0, with one line for the note before the
// summary.
TEST(CheckTest, AdviceNamesWhatIsWorthALookWithoutFailing) {
  auto transaction = [](const std::string& date, std::int64_t cents, int category, const std::string& text,
                        int link = 0) {
    // Builds a transaction of account 1 with its text padded to the 30 characters of the field.
    // The caller changes the account where it needs another.
    TransactionRecord t;
    t.Date = date;
    t.Text = (text + std::string(30, ' ')).substr(0, 30);
    t.Amount = Amount::FromCents(cents);
    t.Account = 1;
    t.Category = category;
    t.Link = link;
    return t;
  };
  // Records 2 to 5: a transfer pair of accounts 1 and 2 (no category, no
  // note), two in categories; the year starts on 1 April 1999.
  auto base = [&] {
    SampleSet set;
    // Gives every account and category a name of its own, so that same-names has nothing to report
    // until a case makes two of them equal.
    for (int n = 1; n <= kHeadings; ++n) set.headings[static_cast<std::size_t>(n - 1)] = "Name " + std::to_string(n);
    set.transactions = {transaction("020499", -5000, 0, "To savings", 3), transaction("020499", 5000, 0, "From current", 2),
                        transaction("030499", -1250, 13, "Shop"), transaction("040499", 90000, 1, "Salary")};
    // The other half of the transfer belongs to account 2. The links 3 and 2 given above are
    // record numbers: element 0 is record 2 and element 1 is record 3.
    set.transactions[1].Account = 2;
    return set;
  };
  // Each case changes the base set and expects one note or none. Element k of transactions is
  // record k + 2, so changing element 2 is reported at record 4. The dates test both edges of the
  // year: 310399 is the day before it starts, and 010400 is the first day after its twelve months.
  const struct {
    const char* advice;  // nullptr: no note
    std::function<void(SampleSet&)> change;
    int record;
    const char* file;
    const char* what;
  } cases[] = {
      {nullptr, [](SampleSet&) {}, 0, "", ""},
      {advice::kYearDates, [](SampleSet& s) { s.transactions[2].Date = "310399"; }, 4, kTransactionsFile,
       "transaction 4 (\"310399\", \"Shop\") is dated 1999-03-31, outside the accounting year that starts on 1999-04-01"},
      {advice::kYearDates, [](SampleSet& s) { s.transactions[3].Date = "010400"; }, 5, kTransactionsFile,
       "transaction 5 (\"010400\", \"Salary\") is dated 2000-04-01, outside the accounting year that starts on 1999-04-01"},
      // The last year a date can name, and a year before 1000: placed as any other.
      {nullptr, [](SampleSet& s) { s.year_label = "9999"; }, 0, "", ""},
      {advice::kYearDates,
       [](SampleSet& s) {
         // With the label 1000 the two digits 98 are placed in 0998, so the year runs from
         // 0998-04-01 to 0999-03-31. The first three transactions move into it by their year
         // digits; the fourth keeps 040499, which becomes 0999-04-04 and falls outside.
         s.year_label = "1000";
         s.start_date = "010498";
         for (int n = 0; n < 3; ++n) s.transactions[static_cast<std::size_t>(n)].Date.replace(4, 2, "98");
       },
       5, kTransactionsFile,
       "transaction 5 (\"040499\", \"Salary\") is dated 0999-04-04, outside the accounting year that starts on 0998-04-01"},
      {advice::kSameNames, [](SampleSet& s) { s.headings[9] = s.headings[8]; }, 10, kHeadingsFile,
       "account 10 has the name \"Name 9\" of account 9"},
      {advice::kSameNames, [](SampleSet& s) { s.headings[43] = s.headings[14]; }, 44, kHeadingsFile,
       "category 30 has the name \"Name 15\" of category 1"},
      {advice::kNoCategory, [](SampleSet& s) { s.transactions[2].Category = 0; }, 4, kTransactionsFile,
       "transaction 4 (\"030499\", \"Shop\") has no category and is no half of a transfer"},
      {advice::kDuplicates, [&](SampleSet& s) { s.transactions.push_back(s.transactions[2]); }, 6, kTransactionsFile,
       "transaction 6 (\"030499\", \"Shop\") has the date, amount and text of transaction 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.advice != nullptr ? c.advice : "none");
    TestMachine tm;
    SampleSet set = base();
    c.change(set);
    // The change is made before the set is written, so the derived files are made from the changed
    // transactions and the set stays consistent.
    WriteSampleSet(tm.files(), set);
    const CheckReport report = CheckAccounts(tm.files());
    std::string all;
    for (const RuleFailure& failure : report.failures) all += FormatFailure(failure) + "\n";
    for (const RuleFailure& note : report.advice) all += FormatAdvice(note) + "\n";
    EXPECT_TRUE(report.passed()) << all;
    std::ostringstream out, err;
    // Run for the case without a note as well: the exit status is 0 with advice and without it.
    EXPECT_EQ(CheckCommand(tm.files(), {tm.accounts()}, out, err), 0);
    if (c.advice == nullptr) {
      EXPECT_TRUE(report.advice.empty()) << all;
      continue;
    }
    ASSERT_EQ(report.advice.size(), 1u) << all;
    const RuleFailure& note = report.advice[0];
    EXPECT_EQ(note.rule, c.advice);
    EXPECT_EQ(note.file, c.file);
    EXPECT_EQ(note.record, c.record);
    EXPECT_EQ(note.what, c.what);
    // Compares the whole output, so any additional line would fail here too.
    EXPECT_EQ(out.str(), FormatAdvice(note) + "\n" + FormatSummary(report) + "\n");
    EXPECT_EQ(FormatAdvice(note).rfind(std::string("advice: ") + c.advice + ": ", 0), 0u);
  }
}

TEST(CheckTest, ALineSaysWhatWhereAndWhichUtilityAndTheSummaryGivesTheOrderOfRepairs) {
  TestMachine tm;
  DemoFiles demo(tm);
  // Both amounts are read before the nudges, as the message has to give the undamaged balance
  // beside the changed one. Record 1 is the start balance of account 1 and record 45 its current
  // balance.
  const Amount start = demo.AmountAt(kBalancesFile, 1), current = demo.AmountAt(kBalancesFile, 45);
  demo.Nudge(kBalancesFile, 45, 100);
  // A second balance wrong in the same way adds no failure of its own: it raises places to 2,
  // which the line shows as "and 1 more".
  demo.Nudge(kBalancesFile, 46, 100);
  tm.files().Remove(CategoryIndexName(7));
  demo.SetInt16(kChequesFile, 16, 30000);
  const CheckReport report = CheckAccounts(tm.files());
  // Four changes make three failures, in the order of the rules and not in the order in which the
  // damage was done.
  ASSERT_EQ(report.failures.size(), 3u);
  EXPECT_EQ(FormatFailure(report.failures[0]),
            "current-balances: bals.dta record 45: account 1 (Current Account) is " +
                ExactText(current + Amount::FromUnits(100)) + "; its start balance " + ExactText(start) +
                " and its transactions make " + ExactText(current) + " (and 1 more under this rule). Repair: recount.");
  EXPECT_EQ(FormatFailure(report.failures[1]), "index-files: Typ7.IND is missing. Repair: rebuild.");
  EXPECT_EQ(FormatFailure(report.failures[2]),
            "cheques: chqnos.dta record 2: entry 2 points at record 30000 of accs.dta, which holds no transaction. "
            "No utility repairs it: correct it in the package's main program.");
  // The cheque has no utility, so the summary puts it in front of the repairs and counts it as the
  // 1 line above. The missing index file and the balances then give rebuild before recount.
  EXPECT_EQ(FormatSummary(report),
            "3 of " + RuleCount() +
                " rules fail. To repair: first put right what no utility repairs (1 line above), then run rebuild, "
                "then run recount.");
}

TEST(CheckTest, ReorderStandsInForRebuildWhenBothAreNeeded) {
  TestMachine tm;
  DemoFiles demo(tm);
  tm.files().Remove(AccountIndexName(3));
  // A LastRecord one too high calls for reorder and the missing index file for rebuild. Reorder
  // re-creates the index files anyway, so the summary names it alone.
  demo.SetInt16(kTransactionsFile, 0, demo.LastRecord() + 1);
  EXPECT_EQ(FormatSummary(CheckAccounts(tm.files())), "2 of " + RuleCount() + " rules fail. To repair: run reorder.");
}

// Every index entry of a transaction that has moved: missing from its old
// file, misplaced in the new one; and entries that point at no transaction.
TEST(CheckTest, IndexEntriesMustMatchTheirTransactions) {
  TestMachine tm;
  SampleSet set;
  set.headings[0] = "Bank";
  // Four transactions dated 1 to 4 May 1999, of 1.00 to 4.00 out of account 1, all in category 7.
  // They are records 2 to 5, and bank1.IND and Typ7.IND hold them as entries 2 to 5.
  for (int i = 0; i < 4; ++i) {
    TransactionRecord t;
    t.Date = "0" + std::to_string(i + 1) + "0599";
    t.Amount = Amount::FromCents(-100 * (i + 1));
    t.Account = 1;
    t.Category = 7;
    set.transactions.push_back(t);
  }
  WriteSampleSet(tm.files(), set);
  EXPECT_TRUE(CheckAccounts(tm.files()).passed());
  // Record 3 moves to account 2 (and its balance is put right): bank1 keeps
  // an entry that is no longer its own, bank2 lacks one.
  auto accs = tm.ReadFile(kTransactionsFile);
  // Two record lengths lead to record 3, and byte 46 there is its account.
  PutInt16(accs, 2 * kTransactionRecordLength + 46, 2);
  tm.WriteFile(kTransactionsFile, accs);
  auto bals = tm.ReadFile(kBalancesFile);
  // Record 3 is -200 cents, which is -20000 units. Taking it away from account 1 raises record 45
  // by 20000, and giving it to account 2 lowers record 46 by as much. Without this
  // current-balances would fail too, and the report would not be about the index alone.
  PutInt64(bals, 44 * 10, GetInt64(bals, 44 * 10) + 20000);
  PutInt64(bals, 45 * 10, GetInt64(bals, 45 * 10) - 20000);
  tm.WriteFile(kBalancesFile, bals);
  // Typ7.IND: entry 5 points past the transactions.
  auto typ7 = tm.ReadFile(CategoryIndexName(7));
  // Four index record lengths lead to entry 5, and its first two bytes are the record it points
  // at. LastRecord is 5, so 9 is no transaction.
  PutInt16(typ7, 4 * kIndexRecordLength, 9);
  tm.WriteFile(CategoryIndexName(7), typ7);

  const CheckReport report = CheckAccounts(tm.files());
  std::string all;
  for (const RuleFailure& failure : report.failures) all += FormatFailure(failure) + "\n";
  // Four places in all: the entry in bank1 that belongs to account 2, the one missing from bank2,
  // the entry of Typ7 that points at record 9, and transaction 5, which Typ7 has now lost. The
  // first is described and the other three are counted.
  EXPECT_EQ(all,
            "index-entries: bank1.IND record 3: entry 3 is for transaction 3 (\"020599\", \"\"), which belongs to account 2 "
            "(and 3 more under this rule). Repair: rebuild.\n");
  ASSERT_EQ(report.failures.size(), 1u);
}

// Index damage that leaves each entry a plausible one on its own: a second
// entry in the place of another, one moved to another file, one for no
// transaction, a whole file gone. Each is found as often as it fails (a
// second entry and the one it leaves missing are two), on a set sorted and
// on one the other way round.
TEST(CheckTest, IndexEntriesAreJudgedAsAWhole) {
  // Overwrites entry to with entry from; the number of entries stays the same. The transaction
  // that stood at to is then missing and the one at from is there twice, which makes two places.
  const auto copy_entry = [](TestMachine& tm, const std::string& name, int from, int to) {
    auto bytes = tm.ReadFile(name);
    std::copy_n(bytes.begin() + (from - 1) * kIndexRecordLength, kIndexRecordLength,
                bytes.begin() + (to - 1) * kIndexRecordLength);
    tm.WriteFile(name, bytes);
  };
  const struct {
    const char* damage;
    std::function<void(TestMachine&)> apply;
    int places;  // under index-entries
  } cases[] = {
      {"a second entry in the place of another",
       [&](TestMachine& tm) { copy_entry(tm, AccountIndexName(3), 5, 6); }, 2},
      {"the same entry twice at the end",
       [&](TestMachine& tm) {
         auto bytes = tm.ReadFile(CategoryIndexName(9));
         bytes.insert(bytes.end(), bytes.end() - kIndexRecordLength, bytes.end());
         PutInt16(bytes, 0, GetInt16(bytes, 0) + 1);
         tm.WriteFile(CategoryIndexName(9), bytes);
       },
       1},
      {"an entry moved to the end of another file",
       [](TestMachine& tm) {
         // Entry 2 of one file goes to the end of the other, and both headers are adjusted, so
         // each file agrees with its own LastRecord. What is left to find is one entry too many in
         // the first place and one too few in the other.
         auto from = tm.ReadFile(CategoryIndexName(2)), to = tm.ReadFile(CategoryIndexName(4));
         to.insert(to.end(), from.begin() + kIndexRecordLength, from.begin() + 2 * kIndexRecordLength);
         PutInt16(to, 0, GetInt16(to, 0) + 1);
         from.erase(from.begin() + kIndexRecordLength, from.begin() + 2 * kIndexRecordLength);
         PutInt16(from, 0, GetInt16(from, 0) - 1);
         tm.WriteFile(CategoryIndexName(2), from);
         tm.WriteFile(CategoryIndexName(4), to);
       },
       2},
      {"an entry for record 1", [](TestMachine& tm) {
         // Entry 2 now points at the header of accs.dta, which is no transaction, and the
         // transaction it stood for has no entry any more: two places.
         auto bytes = tm.ReadFile(AccountIndexName(1));
         PutInt16(bytes, kIndexRecordLength, 1);
         tm.WriteFile(AccountIndexName(1), bytes);
       }, 2},
      {"an account's index file gone", [](TestMachine& tm) { tm.files().Remove(AccountIndexName(4)); }, 0},
      {"a category's index file gone, another's cut short",
       [](TestMachine& tm) {
         tm.files().Remove(CategoryIndexName(5));
         auto bytes = tm.ReadFile(CategoryIndexName(6));
         bytes.pop_back();
         tm.WriteFile(CategoryIndexName(6), bytes);
       },
       2},  // cut short, and its date lacks a byte
  };
  for (const bool sorted : {false, true}) {
    // Generated again for each round, because the reversal below changes the set itself.
    SampleSet set = GeneratedSet(400, 11);
    if (!sorted) {
      // The same transactions the other way round, links and cheques
      // following them: record r becomes record n + 3 - r.
      const int n = static_cast<int>(set.transactions.size());
      // Transactions occupy records 2 to n + 1, so turning them round sends record 2 to n + 1 and
      // record n + 1 to 2; with 400 of them, 2 becomes 401. Links and cheques hold record numbers
      // and need the same formula, or the set would be faulty before any damage is done.
      std::reverse(set.transactions.begin(), set.transactions.end());
      for (TransactionRecord& t : set.transactions)
        if (t.Link != 0) t.Link = n + 3 - t.Link;
      for (int& cheque : set.cheques) cheque = n + 3 - cheque;
    }
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.damage) + (sorted ? ", sorted" : ", in another order"));
      TestMachine tm;
      WriteSampleSet(tm.files(), set);
      c.apply(tm);
      const CheckReport report = CheckAccounts(tm.files());
      const auto failures = report.Of(rule::kIndexEntries);
      if (c.places == 0) {
        // An index file that is gone is a matter for index-files; its entries are not counted as
        // missing here as well. The message is built only when the expectation fails, so front()
        // is not called on an empty list.
        EXPECT_TRUE(failures.empty()) << FormatFailure(*failures.front());
      } else {
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures.front()->places, c.places) << FormatFailure(*failures.front());
      }
    }
  }
}

// The exit status tells three outcomes apart: 0 when the rules hold, 1 when the check finds a
// failure, and 2 when there is nothing to check, because the directory cannot be read, holds no
// accounts or was not given.
TEST(CheckTest, TheCommandExitsWithTheOutcome) {
  TestMachine tm;
  DemoFiles demo(tm);
  std::ostringstream out, err;
  EXPECT_EQ(CheckCommand(tm.files(), {tm.accounts()}, out, err), 0);
  EXPECT_EQ(err.str(), "");
  const std::string passed = out.str();
  EXPECT_EQ(passed.rfind("All " + RuleCount() + " rules hold", 0), 0u) << passed;
  // A set that passes without advice gives a single line, the summary.
  EXPECT_EQ(std::count(passed.begin(), passed.end(), '\n'), 1);

  demo.Nudge(kAnalysisFile, 1, 1);
  // Empties the stream, since the command appends to it and the search below should see the second
  // run alone.
  out.str("");
  EXPECT_EQ(CheckCommand(tm.files(), {tm.accounts()}, out, err), 1);
  EXPECT_NE(out.str().find("monthly-totals: anals.dta record 1: "), std::string::npos) << out.str();

  err.str("");
  EXPECT_EQ(CheckCommand(tm.files(), {tm.root() + "/NOWHERE"}, out, err), 2);
  EXPECT_NE(err.str().find("cannot read the directory"), std::string::npos) << err.str();

  // The directory exists and can be listed but holds no data files, so the message has to differ
  // from the one for a directory that cannot be read.
  tm.MakeDirectory("EMPTY");
  err.str("");
  EXPECT_EQ(CheckCommand(tm.files(), {tm.accounts() + "/EMPTY"}, out, err), 2);
  EXPECT_NE(err.str().find("holds no set of accounts"), std::string::npos) << err.str();

  EXPECT_EQ(CheckCommand(tm.files(), {}, out, err), 2);
}

// A FIFO or a directory in the place of a data file is named for what it is
// by check, export and show (never "missing", which would send the user to a
// backup copy to put beside it), and nothing waits on the FIFO.
TEST(CheckTest, NoRegularFileInADataFilesPlaceIsNamedForWhatItIs) {
  const struct {
    const char* file;
    bool fifo;  // otherwise a directory
    const char* reason;
  } cases[] = {{kTransactionsFile, true, "it is not a regular file (a FIFO)"},
               {kBalancesFile, false, "Is a directory"},
               {kAnalysisFile, true, "it is not a regular file (a FIFO)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TestMachine tm;
    DemoFiles demo(tm);
    // The regular file has to go first, as neither a FIFO nor a directory can be created under a
    // name that is taken.
    tm.files().Remove(c.file);
    if (c.fifo) {
      // Opening a FIFO for reading normally blocks until something opens it for writing, and
      // nothing does so here: a command that simply opened it would hang the test.
      ASSERT_EQ(::mkfifo(tm.Path(c.file).c_str(), 0644), 0);
    } else {
      tm.MakeDirectory(c.file);
    }
    std::ostringstream out, err;
    EXPECT_EQ(CheckCommand(tm.files(), {tm.accounts()}, out, err), 1);
    const std::string line = std::string("data-files: ") + c.file + " cannot be read: " + c.reason;
    EXPECT_NE(out.str().find(line), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("missing"), std::string::npos) << out.str();
    // Export is tried with accs.dta and bals.dta only; for anals.dta the case goes straight on to
    // show.
    if (std::string(c.file) != kAnalysisFile) {
      out.str("");
      err.str("");
      EXPECT_EQ(ExportCommand(tm.files(), {tm.accounts(), "--format=ledger"}, out, err), 1);
      EXPECT_NE(err.str().find(std::string(c.file) + " cannot be read: " + c.reason), std::string::npos) << err.str();
    }
    out.str("");
    EXPECT_EQ(ShowCommand(tm.files(), {tm.accounts(), c.file}, out, err), 1);
    EXPECT_NE(out.str().find(std::string("== ") + c.file + ": cannot be read: " + c.reason), std::string::npos)
        << out.str();
  }
}

// A set of the largest size passes, and a fault near its end is found.
TEST(CheckTest, AFullSizeSet) {
  TestMachine tm;
  // 32766 transactions are records 2 to 32767, which makes LastRecord the largest number a signed
  // 16-bit field can hold.
  WriteSampleSet(tm.files(), GeneratedSet(32766, 7));
  CheckReport report = CheckAccounts(tm.files());
  for (const RuleFailure& failure : report.failures) ADD_FAILURE() << FormatFailure(failure);
  EXPECT_EQ(report.transactions, 32766);
  auto accs = tm.ReadFile(kTransactionsFile);
  // Record 32767 starts after 32766 whole records; the product is taken in size_t, as a file
  // offset. Changing the last amount by one unit shows that the check reads to the very end of the
  // file.
  const std::size_t last = 32766 * std::size_t{kTransactionRecordLength};
  PutInt64(accs, last + 36, GetInt64(accs, last + 36) + 1);
  tm.WriteFile(kTransactionsFile, accs);
  report = CheckAccounts(tm.files());
  EXPECT_EQ(report.Of(rule::kCurrentBalances).size(), 1u);
}

}  // namespace
}  // namespace talmero
