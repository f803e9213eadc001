// Every utility that writes, run with its Nth write, rename or delete
// failing, for every N that its run reaches: each run must end with the error
// report and without the main program, touch no file it has no business
// with, and leave the accounts either consistent or repairable by the
// utilities the check names, with every transaction and cheque still there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <map>

#include "common/commit_record.h"
#include "tests/reliability/reliability.h"
#include "testing/sample_set.h"
#include "tools/commands.h"
#include "tools/repair.h"
#include "tools/snapshot_commands.h"

namespace talmero::reliability {
namespace {

using testing::Fault;
using testing::TestMachine;

struct DataSet {
  std::string name;
  std::function<void(TestMachine&)> write;
  bool consistent = true;  // false: check names rebuild for its index files before the run
};

std::vector<DataSet> SetsFor(const Utility& utility) {
  std::vector<DataSet> sets = {{"demo", PrepareDemo}};
  // The programs that work through the transactions get a set large enough
  // for their writes to come in several pieces.
  if (utility.name == "reorder" || utility.name == "rebuild" || utility.name == "recount")
    sets.push_back({"1500 transactions", [](TestMachine& tm) {
                      WriteSampleSet(tm.files(), GeneratedSet(1500, 41));
                      tm.WriteProgram(tm.root() + "/TALMERO/talmero");
                    }});
  // The programs that make the index set again also get index files that
  // must all be written anew: missing ones, ones longer and ones shorter
  // than they will be, and a stray one.
  const auto stale = [](TestMachine& tm) {
    WriteSampleSet(tm.files(), GeneratedSet(1500, 41));
    for (int k = 0; k < kAccountIndexes + kCategoryIndexes; ++k) {
      const std::string name =
          k < kAccountIndexes ? AccountIndexName(k + 1) : CategoryIndexName(k - kAccountIndexes + 1);
      std::vector<std::uint8_t> bytes = tm.ReadFile(name);
      if (k % 3 == 0) {
        tm.files().Remove(name);
        continue;
      }
      if (k % 3 == 1)
        bytes.insert(bytes.end(), 25, 'x');
      else
        bytes.resize(4);
      tm.WriteFile(name, bytes);
    }
    tm.WriteFile("old.ind", std::string("a stray index file"));
    tm.WriteProgram(tm.root() + "/TALMERO/talmero");
  };
  if (utility.name == "reorder" || utility.name == "rebuild") {
    sets.push_back({"1500 transactions with stale index files", stale, false});
    // Without a snapshot, whose links make every index file new: the ones
    // there are written over where they are, the longer ones cut.
    sets.push_back({"1500 transactions with stale index files and no snapshot",
                    [stale](TestMachine& tm) {
                      stale(tm);
                      tm.settings().snapshots = 0;
                    },
                    false});
  }
  return sets;
}

struct Counts {
  int writes = 0, renames = 0, removes = 0;
  int of(Fault kind) const { return kind == Fault::kWrite ? writes : kind == Fault::kRename ? renames : removes; }
};

Counts CountsOf(const testing::FaultyFileSystem& files) { return {files.writes(), files.renames(), files.removes()}; }

using testing::NameOf;

// How an error report names an injected failure: the failure itself, or a
// read that came back short for what it is.
const char* const kNamedFailures[] = {"injected failure", "fewer bytes came back than the file holds",
                                      "the file ended before its length", "was cut short while it was copied"};

class FaultInjectionTest : public ::testing::TestWithParam<std::string> {};

TEST_P(FaultInjectionTest, EachFailureEndsInTheReportAndLosesNothing) {
  const Utility& utility = UtilityNamed(GetParam());
  for (const DataSet& set : SetsFor(utility)) {
    SCOPED_TRACE(utility.name + " on " + set.name);
    // A run without faults counts the operations.
    Counts total;
    {
      TestMachine clean;
      set.write(clean);
      const CheckReport report = CheckAccounts(clean.files());
      ASSERT_EQ(report.passed(), set.consistent) << Describe(report);
      const Counts start = CountsOf(clean.files());
      utility.main_path(clean.keys());
      ASSERT_EQ(utility.run(clean.machine()), 0) << clean.errors();
      ASSERT_TRUE(clean.process().started_program.has_value());
      const Counts end = CountsOf(clean.files());
      total = {end.writes - start.writes, end.renames - start.renames, end.removes - start.removes};
    }

    int injected = 0, unchanged = 0, consistent = 0;
    std::map<std::string, int> repaired;
    for (Fault kind : {Fault::kWrite, Fault::kRename, Fault::kRemove}) {
      for (int nth = 1; nth <= total.of(kind); ++nth) {
        SCOPED_TRACE(std::string("failing ") + NameOf(kind) + " " + std::to_string(nth));
        TestMachine tm;
        set.write(tm);
        const Files before = FilesIn(tm.accounts());
        const Ledger ledger = LedgerOf(tm.files());
        tm.files().FailNth(kind, nth);
        utility.main_path(tm.keys());
        const int status = utility.run(tm.machine());
        ++injected;
        ASSERT_TRUE(tm.files().fault_fired()) << "the run took another path than the one counted";
        EXPECT_EQ(status, 1);
        EXPECT_NE(tm.errors().find("injected failure"), std::string::npos) << tm.errors();
        EXPECT_NE(tm.errors().find("the accounts menu was not started"), std::string::npos) << tm.errors();
        EXPECT_FALSE(tm.process().started_program.has_value());

        tm.files().ChangeDirectory(tm.accounts());
        const Files after = FilesIn(tm.accounts());
        EXPECT_TRUE(OnlyAllowedChanges(utility, before, after));
        // A report after files were changed never says that nothing was.
        if (after != before) {
          EXPECT_EQ(tm.errors().find("Nothing was written"), std::string::npos) << tm.errors();
          EXPECT_NE(tm.errors().find("Files had been changed before it"), std::string::npos) << tm.errors();
        }
        const CheckReport report = CheckAccounts(tm.files());
        if (after == before) {
          ++unchanged;
        } else if (report.passed()) {
          ++consistent;
        } else {
          std::string repairs;
          EXPECT_TRUE(RepairAndRecheck(tm, report, &repairs));
          ++repaired[repairs];
        }
        EXPECT_TRUE(SameLedger(LedgerOf(tm.files()), ledger));
      }
    }
    std::string line = std::to_string(injected) + " injected (" + std::to_string(total.writes) + " writes, " +
                       std::to_string(total.renames) + " renames, " + std::to_string(total.removes) + " deletes); " +
                       std::to_string(unchanged) + " left the files as they were, " + std::to_string(consistent) +
                       " consistent";
    for (const auto& [repairs, count] : repaired) line += ", " + std::to_string(count) + " repaired by " + repairs;
    ReportFigure("faults " + utility.name + " on " + set.name, line + "; nothing lost", !HasFailure());
  }
}

// The other kinds of failure (opens, creates, reads, file and directory
// syncs, the directory lock, the queries that only ask, directory listings,
// reads that come back short), once and from then on (a disk that stays full
// or broken), at points spread over the demo run: the same promises hold.
TEST_P(FaultInjectionTest, EveryOtherKindOfFailureOnceOrLastingLosesNothing) {
  const Utility& utility = UtilityNamed(GetParam());
  for (Fault kind : {Fault::kOpen, Fault::kCreate, Fault::kRead, Fault::kSync, Fault::kSyncDirectory, Fault::kLock,
                     Fault::kQuery, Fault::kList, Fault::kShortRead}) {
    int total = 0;
    {
      TestMachine clean;
      PrepareDemo(clean);
      const int start = clean.files().count(kind);
      utility.main_path(clean.keys());
      ASSERT_EQ(utility.run(clean.machine()), 0) << clean.errors();
      total = clean.files().count(kind) - start;
    }
    const int step = std::max(1, total / 12);
    int fired = 0;
    for (const bool lasting : {false, true}) {
      for (int nth = 1; nth <= total; nth += step) {
        SCOPED_TRACE(std::string("failing ") + NameOf(kind) + " " + std::to_string(nth) +
                     (lasting ? " and every one after" : ""));
        TestMachine tm;
        PrepareDemo(tm);
        const Files before = FilesIn(tm.accounts());
        const Ledger ledger = LedgerOf(tm.files());
        if (lasting)
          tm.files().FailFrom(kind, nth);
        else
          tm.files().FailNth(kind, nth);
        utility.main_path(tm.keys());
        int status = -1;
        try {
          status = utility.run(tm.machine());
        } catch (const HarnessError&) {
          status = -2;  // stopped at a message the main path has no key for
        }
        const bool fired_here = tm.files().fault_fired();
        tm.files().FailNth(kind, 0);
        if (!fired_here) continue;  // the run took another path
        ++fired;
        // The error report without the main program, or a failure the
        // program trapped itself (keeping a snapshot is best effort) and a
        // run to its end.
        EXPECT_TRUE((status == 1 && !tm.process().started_program) || (status == 0 && tm.process().started_program))
            << status << " " << tm.errors();
        // The report names what failed: the injected failure, or the read
        // that came back short.
        if (status == 1) {
          const std::string& report = tm.errors();
          EXPECT_TRUE(std::any_of(std::begin(kNamedFailures), std::end(kNamedFailures),
                                  [&](const char* named) { return report.find(named) != std::string::npos; }))
              << report;
        }
        tm.files().ChangeDirectory(tm.accounts());
        EXPECT_TRUE(OnlyAllowedChanges(utility, before, FilesIn(tm.accounts())));
        // The next program's start completes what a commit record holds.
        CompletePendingCommit(tm.files());
        const CheckReport report = CheckAccounts(tm.files());
        if (!report.passed()) {
          EXPECT_TRUE(RepairAndRecheck(tm, report));
        }
        EXPECT_TRUE(SameLedger(LedgerOf(tm.files()), ledger));
      }
    }
    // Every kind the run reaches is tried.
    if (total > 0) {
      EXPECT_GT(fired, 0) << static_cast<int>(kind);
    }
  }
}

// text with every mention of the directory place taken out.
std::string WithoutPlace(std::string text, const std::string& place) {
  for (std::size_t at = text.find(place); at != std::string::npos; at = text.find(place, at)) text.erase(at, place.size());
  return text;
}

// talmero-data under every kind of failure, once and from then on, at points
// spread over each command's run: a reader ends with its answer or with a
// message that names what failed ("talmero-data: cannot ..."), and changes
// nothing; restore and repair end in the same way, with the set as it was or
// as the command makes it (after the next start), and nothing lost.
TEST(DataToolFaultTest, EveryKindOfFailureEndsInAMessageAndLosesNothing) {
  // A set with a snapshot to restore (amend's) and a fault for repair to mend.
  auto prepare = [](TestMachine& tm) {
    PrepareDemo(tm);
    UtilityNamed("amend").main_path(tm.keys());
    ASSERT_EQ(UtilityNamed("amend").run(tm.machine()), 0) << tm.errors();
    tm.process().started_program.reset();
    std::filesystem::remove(tm.Path("Typ7.IND"));
  };
  const struct {
    const char* name;
    bool writes;
    std::function<int(TestMachine&, std::ostream&, std::ostream&)> run;
  } commands[] = {
      {"show", false, [](TestMachine& tm, std::ostream& out, std::ostream& err) {
         return ShowCommand(tm.files(), {tm.accounts()}, out, err);
       }},
      {"check", false, [](TestMachine& tm, std::ostream& out, std::ostream& err) {
         return CheckCommand(tm.files(), {tm.accounts()}, out, err);
       }},
      {"export", false, [](TestMachine& tm, std::ostream& out, std::ostream& err) {
         return ExportCommand(tm.files(), {tm.accounts(), "--format=json"}, out, err);
       }},
      {"snapshots", false, [](TestMachine& tm, std::ostream& out, std::ostream& err) {
         return SnapshotsCommand(tm.files(), {tm.accounts()}, out, err);
       }},
      {"restore", true, [](TestMachine& tm, std::ostream& out, std::ostream& err) {
         return RestoreCommand(tm.files(), {tm.settings().snapshots, &tm.machine().clock}, {tm.accounts(), "--force"}, out,
                               err);
       }},
      {"repair", true, [](TestMachine& tm, std::ostream& out, std::ostream& err) {
         return RepairCommand(tm.files(), {tm.settings().snapshots, &tm.machine().clock}, {tm.accounts()}, out, err);
       }},
  };
  for (const auto& command : commands) {
    for (const Fault kind : testing::kEveryFault) {
      int total = 0, answer_status = 0;
      std::string answer;
      {
        TestMachine clean;
        prepare(clean);
        std::ostringstream out, err;
        const int start = clean.files().count(kind);
        answer_status = command.run(clean, out, err);
        answer = WithoutPlace(out.str(), clean.accounts());
        total = clean.files().count(kind) - start;
      }
      const int step = std::max(1, total / 6);
      for (const bool lasting : {false, true}) {
        for (int nth = 1; nth <= total; nth += step) {
          SCOPED_TRACE(std::string(command.name) + ", failing " + NameOf(kind) + " " + std::to_string(nth) +
                       (lasting ? " and every one after" : ""));
          TestMachine tm;
          prepare(tm);
          const Files before = FilesIn(tm.accounts());
          const Ledger ledger = LedgerOf(tm.files());
          if (lasting)
            tm.files().FailFrom(kind, nth);
          else
            tm.files().FailNth(kind, nth);
          std::ostringstream out, err;
          int status = -1;
          // As the command line runs it: a failure that a command does not
          // answer itself is reported by talmero-data's main.
          try {
            status = command.run(tm, out, err);
          } catch (const PlatformError& error) {
            err << "talmero-data: cannot " << error.what() << "\n";
            status = 2;
          }
          const bool fired = tm.files().fault_fired();
          tm.files().FailNth(kind, 0);
          if (!fired) continue;
          // The answer, or a message that says what failed (check and
          // repair name it among the rules that fail).
          if (status != answer_status || WithoutPlace(out.str(), tm.accounts()) != answer) {
            const std::string said = err.str() + out.str();
            EXPECT_TRUE(said.find("talmero-data: cannot ") != std::string::npos ||
                        std::any_of(std::begin(kNamedFailures), std::end(kNamedFailures),
                                    [&](const char* named) { return said.find(named) != std::string::npos; }))
                << status << " " << said;
          }
          tm.files().ChangeDirectory(tm.accounts());
          if (!command.writes) {
            EXPECT_EQ(FilesIn(tm.accounts()), before);
            continue;
          }
          // The next start completes what a commit record holds; what is
          // left is repaired by what check names.
          CompletePendingCommit(tm.files());
          const CheckReport report = CheckAccounts(tm.files());
          if (!report.passed()) {
            EXPECT_TRUE(RepairAndRecheck(tm, report));
          }
          EXPECT_TRUE(SameLedger(LedgerOf(tm.files()), ledger));
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Utilities, FaultInjectionTest, ::testing::ValuesIn(WritingUtilityNames()),
                         [](const ::testing::TestParamInfo<std::string>& param) { return param.param; });

}  // namespace
}  // namespace talmero::reliability
