// reorder killed with SIGKILL, as a child process on the real file system,
// at every step of putting its two files in place: after each temporary,
// after the commit record, after each rename, after the record's removal.
// check, started next, changes nothing, names a pending record and judges
// the files as the record will leave them; the next program started in the
// directory (rebuild) leaves the old transactions and cheques or the new
// ones, never one of each, and no record behind. amend is killed in the same
// way while it saves bals.dta and YEAR.dta.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "amend/amend.h"
#include "common/commit_record.h"
#include "platform/forwarding_files.h"
#include "rebuild/rebuild.h"
#include "reorder/reorder.h"
#include "tests/reliability/reliability.h"
#include "testing/sample_set.h"

namespace talmero::reliability {
namespace {

using testing::TestMachine;

// Forwards to the machine's files and reports each step of interest to
// step: "closed NAME" after a file is closed, "renamed FROM" after a rename,
// "removing NAME" and "removed NAME" around a delete.
class SteppedFiles : public ForwardingFileSystem {
 public:
  SteppedFiles(FileSystem& inner, std::function<void(const std::string&)> step)
      : ForwardingFileSystem(inner), step_(std::move(step)) {}

  std::unique_ptr<File> Open(const std::string& name, OpenMode mode) override {
    return std::make_unique<SteppedFile>(ForwardingFileSystem::Open(name, mode), step_);
  }
  std::unique_ptr<File> Create(const std::string& name, const std::string& like) override {
    return std::make_unique<SteppedFile>(ForwardingFileSystem::Create(name, like), step_);
  }
  std::unique_ptr<File> CreateTemporary(const std::string& name, const std::string& replacing) override {
    return std::make_unique<SteppedFile>(ForwardingFileSystem::CreateTemporary(name, replacing), step_);
  }
  void Remove(const std::string& name) override {
    step_("removing " + name);
    ForwardingFileSystem::Remove(name);
    step_("removed " + name);
  }
  void Rename(const std::string& from, const std::string& to) override {
    ForwardingFileSystem::Rename(from, to);
    step_("renamed " + from);
  }

 private:
  class SteppedFile : public File {
   public:
    SteppedFile(std::unique_ptr<File> inner, std::function<void(const std::string&)>& step)
        : inner_(std::move(inner)), step_(step) {}
    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override { return inner_->ReadAt(offset, out); }
    void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) override { inner_->WriteAt(offset, data); }
    std::uint64_t Size() override { return inner_->Size(); }
    void Truncate(std::uint64_t size) override { inner_->Truncate(size); }
    void Sync() override { inner_->Sync(); }
    void Close() override {
      inner_->Close();
      step_("closed " + inner_->name());
    }
    const std::string& name() const override { return inner_->name(); }

   private:
    std::unique_ptr<File> inner_;
    std::function<void(const std::string&)>& step_;
  };

  std::function<void(const std::string&)> step_;
};

void WriteSet(TestMachine& tm) {
  WriteSampleSet(tm.files(), GeneratedSet(1500, 41));
  tm.WriteProgram(tm.root() + "/TALMERO/talmero");
}

// Runs program with keys in a child process, killed with SIGKILL at step.
::testing::AssertionResult KilledAt(TestMachine& tm, const std::string& kill_step, const std::string& keys,
                                    int (*program)(Machine&)) {
  const pid_t child = fork();
  if (child < 0) return ::testing::AssertionFailure() << "fork failed";
  if (child == 0) {
    SteppedFiles files(tm.files(), [&kill_step](const std::string& step) {
      if (step == kill_step) raise(SIGKILL);
    });
    Machine& m = tm.machine();
    Machine machine{m.console, m.keyboard, m.mouse, m.speaker, files, m.process, m.display, m.errors, m.settings, m.clock};
    tm.keys().Type(keys);
    program(machine);
    _exit(0);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return ::testing::AssertionFailure() << "waitpid failed";
  if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
    return ::testing::AssertionFailure() << "the step " << kill_step << " was never reached";
  return ::testing::AssertionSuccess();
}

TEST(CommitKillTest, EveryStepLeavesOldFilesOrNewOnes) {
  // What reorder leaves when it runs to the end.
  Files finished;
  {
    TestMachine tm;
    WriteSet(tm);
    tm.keys().Type("Y ");
    ASSERT_EQ(RunReorder(tm.machine()), 0) << tm.errors();
    finished = FilesIn(tm.accounts());
  }
  const struct {
    const char* when;
    std::string step;
    bool pending;  // the commit record is there for check to name
    bool new_files;
  } kills[] = {
      {"after chqnos2.dta is written", "closed chqnos2.dta", false, false},
      {"after accs2.dta is written", "closed accs2.dta", false, false},
      {"after the commit record is written", std::string("closed ") + kCommitRecordFile, true, true},
      {"after chqnos.dta is replaced", "renamed chqnos2.dta", true, true},
      {"after accs.dta is replaced, before the record goes", "renamed accs2.dta", true, true},
      {"after the record is removed", std::string("removed ") + kCommitRecordFile, false, true},
  };
  int still_old = 0, now_new = 0;
  for (const auto& kill : kills) {
    SCOPED_TRACE(std::string("killed ") + kill.when);
    TestMachine tm;
    WriteSet(tm);
    const Files before = FilesIn(tm.accounts());
    ASSERT_NE(before.at("chqnos.dta"), finished.at("chqnos.dta"));
    ASSERT_NE(before.at("accs.dta"), finished.at("accs.dta"));
    const Ledger ledger = LedgerOf(tm.files());

    ASSERT_TRUE(KilledAt(tm, kill.step, "Y ", RunReorder));

    // check only reads; it names the record and judges the files as the
    // record leaves them: nothing that needs a hand.
    const Files killed = FilesIn(tm.accounts());
    const CheckReport report = CheckAccounts(tm.files());
    EXPECT_TRUE(FilesIn(tm.accounts()) == killed) << "check changed a file";
    bool named = false;
    for (const RuleFailure* failure : report.Of(rule::kDataFiles)) named |= failure->file == kCommitRecordFile;
    EXPECT_EQ(named, kill.pending) << Describe(report);
    for (const RuleFailure& failure : report.failures) EXPECT_NE(failure.repair, Repair::kNone) << Describe(report);

    // The next program: rebuild, whose start-up completes the record.
    tm.keys().Type("y ");
    ASSERT_EQ(RunRebuild(tm.machine()), 0) << tm.errors();
    const Files after = FilesIn(tm.accounts());
    const Files& expected = kill.new_files ? finished : before;
    EXPECT_TRUE(after.at("accs.dta") == expected.at("accs.dta")) << (kill.new_files ? "not the new accs.dta" : "not the old accs.dta");
    EXPECT_TRUE(after.at("chqnos.dta") == expected.at("chqnos.dta"))
        << (kill.new_files ? "not the new chqnos.dta" : "not the old chqnos.dta");
    EXPECT_FALSE(after.contains(kCommitRecordFile));
    const CheckReport repaired = CheckAccounts(tm.files());
    EXPECT_TRUE(repaired.passed()) << Describe(repaired);
    EXPECT_TRUE(SameLedger(LedgerOf(tm.files()), ledger));
    ++(kill.new_files ? now_new : still_old);
  }
  ReportFigure("commit kills reorder",
               std::to_string(std::size(kills)) + " kills, one at each step of putting accs.dta and chqnos.dta in "
                   "place: " + std::to_string(still_old) + " left both old, " + std::to_string(now_new) +
                   " both new, none one of each",
               !HasFailure());
}

// amend killed at every step of saving a new start date and start balance:
// bals.dta and YEAR.dta are both old or both new once the next program has
// started, never new balances beside the old year.
TEST(CommitKillTest, AmendLeavesBalancesAndYearOldOrNewTogether) {
  // Year kept, start date 020490, account 1 kept, account 2 4000, the rest kept, saved.
  std::string keys = "\r" + std::string(6, '\b') + "020490\r\r4000\r";
  for (int a = 3; a <= 14; ++a) keys += "\r";
  keys += "y";
  Files finished;
  {
    TestMachine tm;
    PrepareDemo(tm);
    tm.keys().Type(keys);
    ASSERT_EQ(RunAmend(tm.machine()), 0) << tm.errors();
    finished = FilesIn(tm.accounts());
  }
  const struct {
    std::string step;
    bool new_files;
  } kills[] = {
      {"closed bals.dta.new", false},
      {"closed YEAR.dta.new", false},
      {std::string("closed ") + kCommitRecordFile, true},
      {"renamed bals.dta.new", true},
      {"renamed YEAR.dta.new", true},
      {std::string("removed ") + kCommitRecordFile, true},
  };
  int still_old = 0, now_new = 0;
  for (const auto& kill : kills) {
    SCOPED_TRACE("killed at " + kill.step);
    TestMachine tm;
    PrepareDemo(tm);
    const Files before = FilesIn(tm.accounts());
    ASSERT_NE(before.at("bals.dta"), finished.at("bals.dta"));
    ASSERT_NE(before.at("YEAR.dta"), finished.at("YEAR.dta"));
    ASSERT_TRUE(KilledAt(tm, kill.step, keys, RunAmend));

    tm.keys().Type("y ");
    ASSERT_EQ(RunRebuild(tm.machine()), 0) << tm.errors();
    const Files after = FilesIn(tm.accounts());
    const Files& expected = kill.new_files ? finished : before;
    EXPECT_TRUE(after.at("bals.dta") == expected.at("bals.dta")) << (kill.new_files ? "not the new bals.dta" : "not the old bals.dta");
    EXPECT_TRUE(after.at("YEAR.dta") == expected.at("YEAR.dta")) << (kill.new_files ? "not the new YEAR.dta" : "not the old YEAR.dta");
    EXPECT_FALSE(after.contains(kCommitRecordFile));
    ++(kill.new_files ? now_new : still_old);
  }
  ReportFigure("commit kills amend",
               std::to_string(std::size(kills)) + " kills, one at each step of putting bals.dta and YEAR.dta in "
                   "place: " + std::to_string(still_old) + " left both old, " + std::to_string(now_new) +
                   " both new, none one of each",
               !HasFailure());
}

}  // namespace
}  // namespace talmero::reliability
