// One program at a time in an accounts directory: every utility and the
// data tool's commands beside a lock that another process holds on it (a
// second descriptor here, which flock treats as another holder).
#include <gtest/gtest.h>

#include <sstream>

#include "platform/posix_files.h"
#include "tests/reliability/reliability.h"
#include "tools/commands.h"

namespace talmero::reliability {
namespace {

using testing::TestMachine;

// The spaces at both ends belong to the text: with them it is 46 characters long, the length the
// test reads back from the screen and compares exactly.
constexpr char kInUse[] = " These accounts are in use by another program ";

// The programs that only read the accounts directory (rollover writes its
// new set elsewhere).
bool OnlyReads(const Utility& utility) { return utility.name == "rollover" || utility.name == "plotter"; }

std::string ScreenText(TestMachine& tm) { return tm.console().Dump(); }

TEST(AccountsLockTest, AProgramThatFindsTheAccountsInUseSaysSoAndChangesNothing) {
  for (const Utility& utility : Utilities()) {
    for (LockKind held : {LockKind::kShared, LockKind::kExclusive}) {
      // A shared lock leaves room for other readers, so rollover and plotter run beside it while
      // recount, say, is refused; beside an exclusive lock all of them are refused.
      const bool refused = held == LockKind::kExclusive || !OnlyReads(utility);
      SCOPED_TRACE(utility.name + (held == LockKind::kShared ? " beside a reader" : " beside a writer"));
      TestMachine tm;
      PrepareDemo(tm);
      PosixFileSystem other(tm.accounts(), tm.root());
      // The lock lives to the end of this pass of the loop, so it is held during the whole run and
      // the comparisons after it.
      const auto lock = other.LockDirectory(".", held);
      ASSERT_NE(lock, nullptr);
      const Files before = FilesIn(tm.accounts());
      // A refused program gets a single key, for the message; the check below that no key is left
      // shows that it was read.
      if (refused)
        tm.keys().Type("Y");
      else
        utility.main_path(tm.keys());
      const int status = utility.run(tm.machine());
      // A refusal also ends with status 0: it is a message to the user, not the error report,
      // which gives 1.
      EXPECT_EQ(status, 0) << tm.errors() << ScreenText(tm);
      if (!refused) {
        EXPECT_TRUE(OnlyAllowedChanges(utility, before, FilesIn(tm.accounts())));
        continue;
      }
      EXPECT_EQ(tm.console().TextAt(11, 17, 46), kInUse) << ScreenText(tm);
      EXPECT_TRUE(tm.keys().empty());
      EXPECT_EQ(tm.process().started_program, tm.root() + "/TALMERO/talmero");
      EXPECT_EQ(tm.process().started_in, tm.accounts());
      EXPECT_EQ(FilesIn(tm.accounts()), before);
    }
  }
}

TEST(AccountsLockTest, TheDataToolsReadersRunBesideReadersButNotBesideAWriter) {
  using Command = int (*)(FileSystem&, const std::vector<std::string>&, std::ostream&, std::ostream&);
  const struct {
    Command command;
    std::vector<std::string> args;
  } kCases[] = {
      {ShowCommand, {"."}},
      {CheckCommand, {"."}},
      {ExportCommand, {".", "--format", "csv"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args.size());
    TestMachine tm;
    PrepareDemo(tm);
    PosixFileSystem other(tm.accounts(), tm.root());
    std::ostringstream out, err;
    {
      // The inner block ends the shared lock before the exclusive one is requested, since the two
      // exclude each other.
      const auto reader = other.LockDirectory(".", LockKind::kShared);
      EXPECT_EQ(c.command(tm.files(), c.args, out, err), 0) << err.str();
    }
    const auto writer = other.LockDirectory(".", LockKind::kExclusive);
    // Emptied so that the checks below see the second run's output alone.
    out.str("");
    err.str("");
    // The refusal must come before any output, so that no partial listing or export is left on
    // out.
    EXPECT_EQ(c.command(tm.files(), c.args, out, err), 2);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find("in use by another program"), std::string::npos) << err.str();
  }
}

}  // namespace
}  // namespace talmero::reliability
