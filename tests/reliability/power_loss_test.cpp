// Every writer with the power cut at each changing call of its main path, and
// the disk then left in each of the ways a real one may be (what was not
// synced lost; the directory entries kept but unsynced contents lost; unsynced
// writes torn part way): after the loss and the next program's start, the
// files a run saves are the old ones or the new ones, never some of each and
// never half of one; where a run rebuilds derived files (the index files),
// an interrupted one is named by the check and put right by the utility it
// names; every snapshot listed is whole; rollover leaves the old set as it
// was and the new directory whole or plainly unfinished; and every
// transaction and cheque is still there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "common/bytes.h"
#include "common/commit_record.h"
#include "common/ledger_index.h"
#include "common/transactions.h"
#include "common/settings.h"
#include "common/snapshots.h"
#include "platform/error.h"
#include "platform/testing/power_loss_files.h"
#include "tests/reliability/reliability.h"
#include "tools/snapshot_commands.h"

namespace talmero::reliability {
namespace {

namespace fs = std::filesystem;
using testing::Loss;
using testing::PowerLossFileSystem;
using testing::PowerLost;
using testing::TestMachine;

// Runs a utility on tm through the double, with keys; true when the power
// was cut on the way.
bool RunUtility(const Utility& utility, const std::string& keys, TestMachine& tm, FileSystem& files) {
  Machine& m = tm.machine();
  Machine through{m.console, m.keyboard, m.mouse, m.speaker, files, m.process, m.display, m.errors, m.settings, m.clock};
  if (keys.empty())
    utility.main_path(tm.keys());
  else
    tm.keys().Type(keys);
  try {
    utility.run(through);
  } catch (const PowerLost&) {
    return true;
  }
  return false;
}

Files Only(const Files& all, const std::function<bool(const std::string&)>& counts) {
  Files some;
  for (const auto& [name, bytes] : all)
    if (counts(name)) some[name] = bytes;
  return some;
}

std::function<bool(const std::string&)> Named(std::vector<std::string> names) {
  return [names = std::move(names)](const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
}

bool IsIndex(const std::string& name) {
  return name.size() > 4 && (name.substr(name.size() - 4) == ".IND" || name.substr(name.size() - 4) == ".ind");
}

// The demo accounts, with sums put wrong for recount, so that both of its
// files change.
void PrepareWithWrongSums(TestMachine& tm) {
  PrepareDemo(tm);
  for (const char* name : {"bals.dta", "anals.dta"}) {
    std::vector<std::uint8_t> bytes = tm.ReadFile(name);
    bytes[name[0] == 'b' ? 44 * 10 : 0] ^= 0x55;
    tm.WriteFile(name, bytes);
  }
}

// The demo accounts with one earlier snapshot and room for one only, so that
// the run's snapshot removes the earlier one.
void PrepareWithASnapshotToGo(TestMachine& tm) {
  PrepareDemo(tm);
  tm.settings().snapshots = 1;
  UtilityNamed("yearstart").main_path(tm.keys());
  ASSERT_EQ(UtilityNamed("yearstart").run(tm.machine()), 0) << tm.errors();
  tm.process().started_program.reset();
}

// Both: recount's snapshot, whose last sync waits for the temporaries,
// removes the earlier one.
void PrepareWrongSumsAndASnapshotToGo(TestMachine& tm) {
  PrepareWithASnapshotToGo(tm);
  for (const char* name : {"bals.dta", "anals.dta"}) {
    std::vector<std::uint8_t> bytes = tm.ReadFile(name);
    bytes[name[0] == 'b' ? 44 * 10 : 0] ^= 0x55;
    tm.WriteFile(name, bytes);
  }
}

// The demo accounts with index files that no longer fit the transactions
// (one emptied, one gone, one of a spelling the set does not use), as a set
// is before rebuild puts them right.
void PrepareStaleIndexes(TestMachine& tm) {
  PrepareDemo(tm);
  std::vector<std::uint8_t> bank = tm.ReadFile("bank1.IND");
  bank.resize(10);
  bank[0] = 1;
  bank[1] = 0;
  tm.WriteFile("bank1.IND", bank);
  fs::remove(tm.Path("Typ7.IND"));
  tm.WriteFile("TYP99.IND", std::vector<std::uint8_t>(10, 0));
}

// The stale index files of PrepareStaleIndexes with no snapshot kept, and one
// of them longer than the file it becomes: each index file of one name is
// then written over where it is, the longer one cut to its length, none
// made new.
void PrepareStaleIndexesInPlace(TestMachine& tm) {
  PrepareStaleIndexes(tm);
  tm.settings().snapshots = 0;
  std::vector<std::uint8_t> bank = tm.ReadFile("bank2.IND");
  bank.resize(bank.size() + 30 * kIndexRecordLength, 'x');
  tm.WriteFile("bank2.IND", bank);
}

// The demo accounts with three deleted transactions (Amount 0, copies of
// the first three otherwise) behind the others, indexed as rebuild indexes
// them, and no snapshot kept: reorder drops them, so the index files of
// their accounts and categories get shorter and are written over where they
// are and cut to their new length.
void PrepareDeletedTransactions(TestMachine& tm) {
  PrepareDemo(tm);
  tm.settings().snapshots = 0;
  std::vector<std::uint8_t> accs = tm.ReadFile(kTransactionsFile);
  const int last = GetInt16(accs, 0);
  for (int copy = 0; copy < 3; ++copy) {
    std::vector<std::uint8_t> record(accs.begin() + (copy + 1) * kTransactionRecordLength,
                                     accs.begin() + (copy + 2) * kTransactionRecordLength);
    PutInt64(record, transaction_field::kAmount, 0);
    PutInt16(record, transaction_field::kLink, 0);
    accs.resize(static_cast<std::size_t>(last + copy) * kTransactionRecordLength);
    accs.insert(accs.end(), record.begin(), record.end());
  }
  PutInt16(accs, 0, static_cast<std::int16_t>(last + 3));
  tm.WriteFile(kTransactionsFile, accs);
  BeginIndexSet(tm.files());
  BuildIndexSet(tm.files(), std::span<const std::uint8_t>(accs).subspan(kTransactionRecordLength),
                EntryOrder::kMovedIntoPlace, {});
}

// The demo accounts after an amend, whose snapshot a restore puts back.
void PrepareARestore(TestMachine& tm) {
  PrepareDemo(tm);
  UtilityNamed("amend").main_path(tm.keys());
  ASSERT_EQ(UtilityNamed("amend").run(tm.machine()), 0) << tm.errors();
  tm.process().started_program.reset();
}

// Where rollover makes the new year and its batch file.
std::string NewYearOf(TestMachine& tm) { return tm.root() + "/TALMERO/NEW91"; }
std::string BatchOf(TestMachine& tm) { return tm.root() + "/NEWYEAR.bat"; }

ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::vector<std::uint8_t> ReadHost(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Case {
  std::string name;  // the utility's, or the utility's and "_" and what differs
  // Whether the case runs the utility of that name.
  bool Runs(std::string_view utility) const {
    return name == utility || (name.size() > utility.size() && name.starts_with(utility) && name[utility.size()] == '_');
  }
  std::function<void(TestMachine&)> prepare;
  // Runs the work through files; true when the power was cut.
  std::function<bool(TestMachine&, FileSystem&)> run;
  // The files the run saves as one: after a loss, all old or all new.
  std::function<bool(const std::string&)> saved;
  // The utilities the check may name after a loss (the derived files a run
  // re-creates, or the sums that were wrong before it).
  std::vector<std::string> repairs;
};

std::function<bool(TestMachine&, FileSystem&)> Runs(const std::string& name, const std::string& keys = "") {
  return [name, keys](TestMachine& tm, FileSystem& files) { return RunUtility(UtilityNamed(name), keys, tm, files); };
}

const std::vector<Case>& Cases() {
  static const std::vector<Case> kCases = {
      // A date that differs from the demo's in four digits, so that a write
      // torn part way would show.
      {"yearstart", PrepareDemo, Runs("yearstart", "311290\ry"), Named({"YEAR.dta"}), {}},
      {"amend", PrepareWithASnapshotToGo, Runs("amend"), Named({"bals.dta", "YEAR.dta"}), {}},
      {"recount", PrepareWithWrongSums, Runs("recount"), Named({"bals.dta", "anals.dta"}), {"recount"}},
      {"recount_with_a_snapshot_to_go", PrepareWrongSumsAndASnapshotToGo, Runs("recount"),
       Named({"bals.dta", "anals.dta"}), {"recount"}},
      {"reorder", PrepareDemo, Runs("reorder"), Named({"accs.dta", "chqnos.dta"}), {"rebuild", "reorder"}},
      {"rebuild", PrepareStaleIndexes, Runs("rebuild"), [](const std::string&) { return false; }, {"rebuild"}},
      // Without a snapshot, whose hard links keep the index files from being
      // written where they are: written over, and cut where they get shorter.
      {"reorder_in_place", PrepareDeletedTransactions, Runs("reorder"), Named({"accs.dta", "chqnos.dta"}),
       {"rebuild", "reorder"}},
      {"rebuild_in_place", PrepareStaleIndexesInPlace, Runs("rebuild"), [](const std::string&) { return false; },
       {"rebuild"}},
      // With the oldest snapshot retired: its index files are taken over,
      // written and renamed into place as the new ones.
      {"rebuild_retiring_a_snapshot", PrepareRetiringSnapshots, Runs("rebuild"),
       [](const std::string&) { return false; }, {"rebuild"}},
      {"reorder_retiring_a_snapshot", PrepareRetiringSnapshots, Runs("reorder"), Named({"accs.dta", "chqnos.dta"}),
       {"rebuild", "reorder"}},
      {"rollover", PrepareDemo, Runs("rollover"), [](const std::string&) { return false; }, {}},
      {"restore", PrepareARestore,
       [](TestMachine& tm, FileSystem& files) {
         std::ostringstream out, err;
         try {
           RestoreCommand(files, {tm.settings().snapshots, &tm.machine().clock}, {tm.accounts()}, out, err);
         } catch (const PowerLost&) {
           return true;
         }
         return false;
       },
       Named({"bals.dta", "YEAR.dta"}), {}},
  };
  return kCases;
}

// Every snapshot listed is whole: each of its files is there as its manifest
// lists it.
::testing::AssertionResult SnapshotsWhole(FileSystem& files) {
  for (const Snapshot& snapshot : ListSnapshots(files))
    for (const Snapshot::Kept& kept : snapshot.files) {
      try {
        ReadSnapshotFile(files, snapshot, kept);
      } catch (const PlatformError& error) {
        return ::testing::AssertionFailure() << "the snapshot " << snapshot.id << " is listed but not whole: "
                                             << error.what();
      }
    }
  return ::testing::AssertionSuccess();
}

// Once the files a run saves are new, the run's snapshot is listed (it was
// on the disk before the first of them was replaced) and holds them as they
// were before the run.
::testing::AssertionResult KeptBeforeReplaced(FileSystem& files, const std::vector<std::string>& before,
                                              const Files& old_saved) {
  const std::vector<Snapshot> now = ListSnapshots(files);
  if (now.empty() || std::find(before.begin(), before.end(), now.front().id) != before.end())
    return ::testing::AssertionFailure() << "the files are new, but the run's snapshot is not listed";
  const Snapshot& taken = now.front();
  for (const auto& [name, bytes] : old_saved) {
    const auto kept = std::find_if(taken.files.begin(), taken.files.end(), [&](const Snapshot::Kept& k) {
      return k.name.size() == name.size() && std::equal(name.begin(), name.end(), k.name.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
             });
    });
    if (kept == taken.files.end())
      return ::testing::AssertionFailure() << "the run's snapshot " << taken.id << " does not keep " << name;
    if (ReadSnapshotFile(files, taken, *kept) != bytes)
      return ::testing::AssertionFailure() << "the run's snapshot " << taken.id << " keeps another " << name;
  }
  return ::testing::AssertionSuccess();
}

// The new year's directory after a loss: not there, whole, or plainly
// unfinished (no year label, so that every program refuses it as a
// directory without accounts); the batch file that opens it only once it is
// whole.
::testing::AssertionResult NewYearSound(TestMachine& tm, const Files& whole, const Files& batch, std::string& state) {
  const std::string directory = NewYearOf(tm);
  const bool batch_there = fs::exists(BatchOf(tm));
  const Files batch_now = batch_there ? Files{{"NEWYEAR.bat", ReadHost(BatchOf(tm))}} : Files{};
  if (!fs::exists(directory)) {
    state = "no new directory";
    if (batch_there) return ::testing::AssertionFailure() << "a batch file opens a directory that is not there";
    return ::testing::AssertionSuccess();
  }
  const Files now = FilesIn(directory);
  if (now == whole) {
    state = "whole";
    // The batch file last: not there, empty (a name rollover takes again),
    // or whole.
    if (batch_there && !batch_now.begin()->second.empty() && batch_now != batch)
      return ::testing::AssertionFailure() << "the batch file is neither empty nor whole";
    return ::testing::AssertionSuccess();
  }
  state = "unfinished";
  if (batch_there && !batch_now.begin()->second.empty())
    return ::testing::AssertionFailure() << "a batch file opens an unfinished directory";
  const auto year = now.find(kYearFile);
  if (year != now.end()) {
    const std::string label(year->second.begin(), year->second.begin() + std::min<std::size_t>(9, year->second.size()));
    if (HoldsAccounts(label))
      return ::testing::AssertionFailure() << "the unfinished new directory holds a year label (\"" << label
                                           << "\"): it passes for a set of accounts";
  }
  return ::testing::AssertionSuccess();
}

class PowerLossTest : public ::testing::TestWithParam<std::string> {};

TEST_P(PowerLossTest, AfterALossAnywhereTheSetIsOldOrNew) {
  const Case* found = nullptr;
  for (const Case& c : Cases())
    if (c.name == GetParam()) found = &c;
  ASSERT_NE(found, nullptr);
  const Case& c = *found;

  // A run without a loss: how many calls it makes, and the new files.
  Files old_saved, new_saved, new_indexes, new_year, new_batch;
  int calls = 0;
  {
    TestMachine clean;
    c.prepare(clean);
    old_saved = Only(FilesIn(clean.accounts()), c.saved);
    const Files indexes_before = Only(FilesIn(clean.accounts()), IsIndex);
    std::map<std::string, ino_t> inodes, retired;
    for (const auto& entry : indexes_before) inodes[entry.first] = InodeOf(clean.Path(entry.first));
    if (c.name.ends_with("_retiring_a_snapshot")) {
      const std::vector<Snapshot> kept = ListSnapshots(clean.files());
      ASSERT_EQ(kept.size(), 2u);
      for (const auto& entry : indexes_before)
        retired[entry.first] = InodeOf(clean.Path(SnapshotPath(kept.back(), entry.first)));
    }
    PowerLossFileSystem power(clean.files());
    ASSERT_FALSE(c.run(clean, power)) << clean.errors();
    calls = power.calls();
    const Files after = FilesIn(clean.accounts());
    if (c.name.ends_with("_in_place")) {
      // The way these cases are here for: each index file of the set that
      // was there is written over where it is, and one at least got shorter.
      bool shorter = false;
      for (const auto& [name, bytes] : Only(after, IsIndex)) {
        if (!inodes.count(name)) continue;
        EXPECT_EQ(InodeOf(clean.Path(name)), inodes[name]) << name << " was made new";
        shorter = shorter || bytes.size() < indexes_before.at(name).size();
      }
      EXPECT_TRUE(shorter) << "no index file got shorter";
    }
    if (!retired.empty()) {
      // The way these cases are here for: the retired index files are the
      // new ones.
      int taken = 0;
      for (const auto& [name, inode] : retired) taken += InodeOf(clean.Path(name)) == inode ? 1 : 0;
      EXPECT_GT(taken, 20) << "the retired snapshot's index files were not taken over";
    }
    new_saved = Only(after, c.saved);
    new_indexes = Only(after, IsIndex);
    if (c.name == "rollover") {
      new_year = FilesIn(NewYearOf(clean));
      new_batch = {{"NEWYEAR.bat", ReadHost(BatchOf(clean))}};
    }
    if (!old_saved.empty() || !new_saved.empty()) {
      ASSERT_NE(old_saved, new_saved);
    }
  }
  ASSERT_GT(calls, 0);

  std::map<std::string, int> outcomes;
  for (const Loss loss : testing::kEveryLoss) {
    // Cut at each call, and once after the run has ended.
    for (int at = 1; at <= calls + 1; ++at) {
      const bool ended = at > calls;
      SCOPED_TRACE(std::string(testing::NameOf(loss)) + ", power cut " +
                   (ended ? "after the run ended" : "at call " + std::to_string(at) + " of " + std::to_string(calls)));
      TestMachine tm;
      c.prepare(tm);
      const Ledger ledger = LedgerOf(tm.files());
      const Files before = FilesIn(tm.accounts());
      std::vector<std::string> snapshots_before;
      std::map<std::string, Files> snapshot_files;
      for (const Snapshot& snapshot : ListSnapshots(tm.files())) {
        snapshots_before.push_back(snapshot.id);
        snapshot_files[snapshot.id] = FilesIn(tm.Path(std::string(kSnapshotsFolder) + "/" + snapshot.id));
      }
      {
        PowerLossFileSystem power(tm.files());
        power.CutPowerAt(ended ? 0 : at);
        ASSERT_EQ(c.run(tm, power), !ended) << "the run took another path than the one counted";
        power.LoseUnsynced(loss);
      }
      // The next program's start.
      tm.files().ChangeDirectory(tm.accounts());
      ASSERT_NO_THROW(CompletePendingCommit(tm.files()));
      EXPECT_FALSE(tm.FileExists(kCommitRecordFile));
      EXPECT_TRUE(SnapshotsWhole(tm.files()));
      // A snapshot that was there and still is holds every byte it held.
      for (const Snapshot& snapshot : ListSnapshots(tm.files()))
        if (snapshot_files.count(snapshot.id)) {
          EXPECT_TRUE(FilesIn(tm.Path(std::string(kSnapshotsFolder) + "/" + snapshot.id)) == snapshot_files[snapshot.id])
              << snapshot.id << " changed";
        }

      std::string outcome;
      const Files saved = Only(FilesIn(tm.accounts()), c.saved);
      if (!old_saved.empty()) {
        EXPECT_TRUE(saved == old_saved || saved == new_saved) << "the saved files are a mix of old and new";
        outcome = saved == old_saved ? "old" : saved == new_saved ? "new" : "a mix";
        // What a run said it saved is on the disk.
        if (ended) {
          EXPECT_EQ(outcome, "new");
        }
        if (outcome == "new" && tm.settings().snapshots > 0) {
          EXPECT_TRUE(KeptBeforeReplaced(tm.files(), snapshots_before, old_saved));
        }
      }
      if (c.name == "rollover") {
        // The old set is only read.
        EXPECT_EQ(FilesIn(tm.accounts()), before);
        EXPECT_TRUE(NewYearSound(tm, new_year, new_batch, outcome));
        if (ended) {
          EXPECT_EQ(outcome, "whole");
          EXPECT_EQ(ReadHost(BatchOf(tm)), new_batch.begin()->second);
        }
      }
      if (c.Runs("rebuild")) {
        const Files indexes = Only(FilesIn(tm.accounts()), IsIndex);
        outcome = indexes == Only(before, IsIndex) ? "old" : indexes == new_indexes ? "new" : "";
      }
      const CheckReport report = CheckAccounts(tm.files());
      // A run that ended left its index files on the disk: nothing to repair.
      if (ended && (c.Runs("rebuild") || c.Runs("reorder"))) {
        EXPECT_TRUE(report.passed()) << "the index files of a finished run were lost";
        EXPECT_EQ(Only(FilesIn(tm.accounts()), IsIndex), new_indexes);
      }
      std::string repairs;
      if (!report.passed()) {
        EXPECT_TRUE(RepairAndRecheck(tm, report, &repairs));
        std::stringstream named(repairs);
        for (std::string repair; std::getline(named, repair, ',');) {
          repair.erase(0, repair.find_first_not_of(' '));
          EXPECT_NE(std::find(c.repairs.begin(), c.repairs.end(), repair), c.repairs.end())
              << "the check named " << repair;
        }
        if (c.Runs("rebuild")) {
          EXPECT_EQ(Only(FilesIn(tm.accounts()), IsIndex), new_indexes);
          if (outcome.empty()) outcome = "neither";
        }
      }
      if (outcome.empty()) outcome = "consistent";
      if (!repairs.empty()) outcome += " (then repaired by " + repairs + ")";
      ++outcomes[outcome];
      EXPECT_TRUE(SameLedger(LedgerOf(tm.files()), ledger));
    }
  }
  std::string figure = std::to_string(calls) + " cuts and one after the end, each with 3 kinds of loss:";
  bool first = true;
  for (const auto& [outcome, count] : outcomes) {
    figure += std::string(first ? " " : ", ") + std::to_string(count) + " " + outcome;
    first = false;
  }
  ReportFigure("power losses " + c.name, figure + "; nothing lost", !HasFailure());
}

INSTANTIATE_TEST_SUITE_P(Writers, PowerLossTest,
                         ::testing::Values("yearstart", "amend", "recount", "recount_with_a_snapshot_to_go", "reorder",
                                           "rebuild", "reorder_in_place", "rebuild_in_place",
                                           "rebuild_retiring_a_snapshot", "reorder_retiring_a_snapshot", "rollover",
                                           "restore"),
                         [](const ::testing::TestParamInfo<std::string>& param) { return param.param; });

}  // namespace
}  // namespace talmero::reliability
