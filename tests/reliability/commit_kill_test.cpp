// reorder killed with SIGKILL, as a child process on the real file system,
// at every step of putting its two files in place: after each temporary,
// after the commit record, after each rename, after the record's removal.
// check, started next, changes nothing, names a pending record and judges
// the files as the record will leave them; the next program started in the
// directory (rebuild) leaves the old transactions and cheques or the new
// ones, never one of each, and no record behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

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
  for (const auto& kill : kills) {
    SCOPED_TRACE(std::string("killed ") + kill.when);
    TestMachine tm;
    WriteSet(tm);
    const Files before = FilesIn(tm.accounts());
    ASSERT_NE(before.at("chqnos.dta"), finished.at("chqnos.dta"));
    ASSERT_NE(before.at("accs.dta"), finished.at("accs.dta"));
    const Ledger ledger = LedgerOf(tm.files());

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SteppedFiles files(tm.files(), [&kill](const std::string& step) {
        if (step == kill.step) raise(SIGKILL);
      });
      Machine& m = tm.machine();
      Machine machine{m.console, m.keyboard, m.mouse, m.speaker, files, m.process, m.display, m.errors, m.settings};
      tm.keys().Type("Y ");
      RunReorder(machine);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the step was never reached";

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
  }
}

}  // namespace
}  // namespace talmero::reliability
