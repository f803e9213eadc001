// The utilities that save several files as one, with the power cut at every
// changing call of their main path: whatever the disk still holds after the
// loss, the next program's start leaves the saved files all old or all new,
// never some of each, and every transaction and cheque is still there.
#include <gtest/gtest.h>

#include "common/commit_record.h"
#include "platform/testing/power_loss_files.h"
#include "tests/reliability/reliability.h"

namespace talmero::reliability {
namespace {

using testing::PowerLossFileSystem;
using testing::PowerLost;
using testing::TestMachine;

// Runs the utility's main path on tm through the double; true when the power
// was cut on the way.
bool RunThrough(const Utility& utility, TestMachine& tm, PowerLossFileSystem& power) {
  Machine& m = tm.machine();
  Machine through{m.console, m.keyboard, m.mouse, m.speaker, power, m.process, m.display, m.errors, m.settings, m.clock};
  utility.main_path(tm.keys());
  try {
    utility.run(through);
  } catch (const PowerLost&) {
    return true;
  }
  return false;
}

// The demo accounts; for recount with sums that it puts right, so that both
// of its files change.
void Prepare(TestMachine& tm, const std::string& utility) {
  PrepareDemo(tm);
  if (utility != "recount") return;
  for (const char* name : {"bals.dta", "anals.dta"}) {
    std::vector<std::uint8_t> bytes = tm.ReadFile(name);
    bytes[name[0] == 'b' ? 44 * 10 : 0] ^= 0x55;
    tm.WriteFile(name, bytes);
  }
}

Files Only(const Files& all, const std::vector<std::string>& names) {
  Files some;
  for (const std::string& name : names)
    if (const auto found = all.find(name); found != all.end()) some[name] = found->second;
  return some;
}

TEST(PowerLossTest, TheSavedFilesAreAllOldOrAllNewAfterALossAnywhere) {
  const struct {
    const char* utility;
    std::vector<std::string> saved;  // the files saved as one
  } cases[] = {
      {"amend", {"bals.dta", "YEAR.dta"}},
      {"recount", {"bals.dta", "anals.dta"}},
      {"reorder", {"accs.dta", "chqnos.dta"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utility);
    const Utility& utility = UtilityNamed(c.utility);
    Files old_files, new_files;
    int calls = 0;
    {
      TestMachine clean;
      Prepare(clean, c.utility);
      old_files = Only(FilesIn(clean.accounts()), c.saved);
      PowerLossFileSystem power(clean.files());
      ASSERT_FALSE(RunThrough(utility, clean, power));
      calls = power.calls();
      new_files = Only(FilesIn(clean.accounts()), c.saved);
      ASSERT_NE(old_files, new_files);
    }
    ASSERT_GT(calls, 0);
    int old_sets = 0, new_sets = 0;
    for (int at = 1; at <= calls; ++at) {
      SCOPED_TRACE("power cut at call " + std::to_string(at));
      TestMachine tm;
      Prepare(tm, c.utility);
      const Ledger ledger = LedgerOf(tm.files());
      PowerLossFileSystem power(tm.files());
      power.CutPowerAt(at);
      ASSERT_TRUE(RunThrough(utility, tm, power));
      power.LoseUnsynced();
      // The next program's start.
      tm.files().ChangeDirectory(tm.accounts());
      CompletePendingCommit(tm.files());
      const Files now = Only(FilesIn(tm.accounts()), c.saved);
      EXPECT_TRUE(now == old_files || now == new_files) << "a mix of old and new files";
      old_sets += now == old_files;
      new_sets += now == new_files;
      EXPECT_FALSE(tm.FileExists(kCommitRecordFile));
      EXPECT_TRUE(SameLedger(LedgerOf(tm.files()), ledger));
    }
    // Both sides of the commit record were reached.
    EXPECT_GT(old_sets, 0);
    EXPECT_GT(new_sets, 0);
  }
}

}  // namespace
}  // namespace talmero::reliability
