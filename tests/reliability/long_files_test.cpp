// The utilities that rewrite the first records of a file and keep what lies
// behind them (recount and amend on bals.dta, reorder on chqnos.dta), on a
// file far longer than the records they read, with the power cut at every
// changing call of their main path, the copy of the tail among them: after
// the next program's start the saved files are all old or all new.
#include <gtest/gtest.h>

#include "common/commit_record.h"
#include "platform/testing/power_loss_files.h"
#include "tests/reliability/reliability.h"

namespace talmero::reliability {
namespace {

using testing::PowerLossFileSystem;
using testing::PowerLost;
using testing::TestMachine;

// A tail of three copy pieces behind the file's own bytes, a few of them set.
void Lengthen(TestMachine& tm, const std::string& name) {
  std::vector<std::uint8_t> bytes = tm.ReadFile(name);
  const std::size_t own = bytes.size();
  bytes.resize(own + (std::size_t{5} << 19) + 3, 0);
  for (std::size_t at = own; at < bytes.size(); at += 400'009) bytes[at] = static_cast<std::uint8_t>(at % 253 + 1);
  bytes.back() = 0x7F;
  tm.WriteFile(name, bytes);
}

// The demo accounts, with a category total wrong (so that recount rewrites
// bals.dta) and the long file.
void Prepare(TestMachine& tm, const std::string& long_file) {
  PrepareDemo(tm);
  std::vector<std::uint8_t> bals = tm.ReadFile("bals.dta");
  bals[14 * 10] ^= 0x55;
  tm.WriteFile("bals.dta", bals);
  Lengthen(tm, long_file);
}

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

Files Only(const Files& all, const std::vector<std::string>& names) {
  Files some;
  for (const std::string& name : names)
    if (const auto found = all.find(name); found != all.end()) some[name] = found->second;
  return some;
}

TEST(LongFilesTest, APowerLossWhileTheTailIsCopiedLeavesAllOldOrAllNew) {
  const struct {
    const char* utility;
    const char* long_file;
    std::vector<std::string> saved;
  } cases[] = {
      {"recount", "bals.dta", {"bals.dta", "anals.dta"}},
      {"amend", "bals.dta", {"bals.dta", "YEAR.dta"}},
      {"reorder", "chqnos.dta", {"accs.dta", "chqnos.dta"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.utility) + " on a long " + c.long_file);
    const Utility& utility = UtilityNamed(c.utility);
    Files old_files, new_files;
    int calls = 0;
    {
      TestMachine clean;
      Prepare(clean, c.long_file);
      old_files = Only(FilesIn(clean.accounts()), c.saved);
      PowerLossFileSystem power(clean.files());
      ASSERT_FALSE(RunThrough(utility, clean, power));
      calls = power.calls();
      new_files = Only(FilesIn(clean.accounts()), c.saved);
      ASSERT_NE(old_files.at(c.long_file), new_files.at(c.long_file));
      ASSERT_EQ(old_files.at(c.long_file).size(), new_files.at(c.long_file).size());
    }
    int old_sets = 0, new_sets = 0;
    for (int at = 1; at <= calls; ++at) {
      SCOPED_TRACE("power cut at call " + std::to_string(at));
      TestMachine tm;
      Prepare(tm, c.long_file);
      PowerLossFileSystem power(tm.files());
      power.CutPowerAt(at);
      ASSERT_TRUE(RunThrough(utility, tm, power));
      power.LoseUnsynced();
      tm.files().ChangeDirectory(tm.accounts());
      CompletePendingCommit(tm.files());
      const Files now = Only(FilesIn(tm.accounts()), c.saved);
      EXPECT_TRUE(now == old_files || now == new_files) << "a mix of old and new files";
      old_sets += now == old_files;
      new_sets += now == new_files;
    }
    EXPECT_GT(old_sets, 0);
    EXPECT_GT(new_sets, 0);
  }
}

}  // namespace
}  // namespace talmero::reliability
