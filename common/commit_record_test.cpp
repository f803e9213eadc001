#include "common/commit_record.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/error.h"
#include "platform/testing/test_machine.h"

namespace talmero {
namespace {

using testing::Bytes;
using testing::Fault;
using testing::TestMachine;

const std::string kOldA = "old a", kNewA = "the new content of a", kOldB = "old b", kNewB = "new b";

std::string Line(const std::string& temporary, const std::string& target, const std::string& content) {
  static const char kDigits[] = "0123456789abcdef";
  std::uint64_t sum = ContentChecksum(Bytes(content));
  std::string hex(16, '0');
  for (int i = 15; i >= 0; --i, sum >>= 4) hex[static_cast<std::size_t>(i)] = kDigits[sum & 15];
  return temporary + " " + target + " " + std::to_string(content.size()) + " " + hex + "\n";
}

const std::string kRecord =
    "talmero commit record 1\n" + Line("a.tmp", "a.dta", kNewA) + Line("b.tmp", "b.dta", kNewB) + "end 2\n";

TEST(CommitFiles, ReplacesAllAndLeavesNothingBehind) {
  TestMachine tm;
  tm.WriteFile("a.dta", kOldA);
  tm.WriteFile("b.tmp", "stale temporary of an earlier run, longer than the new content");
  const auto a = Bytes(kNewA), b = Bytes(kNewB);
  const CommitFile contents[] = {{"a.dta", "a.tmp", a}, {"b.dta", "b.tmp", b}};
  CommitFiles(tm.files(), contents);
  EXPECT_EQ(tm.ReadText("a.dta"), kNewA);
  EXPECT_EQ(tm.ReadText("b.dta"), kNewB);
  for (const char* gone : {"a.tmp", "b.tmp", kCommitRecordFile}) EXPECT_FALSE(tm.FileExists(gone)) << gone;

  const CommitFile outside[] = {{"a.dta", "../a.tmp", a}, {"a.dta", "a.dta", a}, {"a b", "a.tmp", a}};
  for (const CommitFile& bad : outside) EXPECT_THROW(CommitFiles(tm.files(), std::span(&bad, 1)), PlatformError);
}

// A file kept elsewhere through a symbolic link is replaced where the link
// points, with its permission bits, and the link stays a link: by the commit
// and by the completion of an interrupted one.
TEST(CommitFiles, ALinkIsReplacedAtItsTargetAndStaysALink) {
  namespace fs = std::filesystem;
  auto text_of = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (const bool interrupted : {false, true}) {
    SCOPED_TRACE(interrupted ? "completed" : "committed");
    TestMachine tm;
    const fs::path store = fs::path(tm.root()) / "store";
    fs::create_directory(store);
    std::ofstream(store / "a.dta", std::ios::binary) << kOldA;
    fs::permissions(store / "a.dta", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(store / "a.dta", fs::path(tm.accounts()) / "a.dta");
    tm.WriteFile("b.dta", kOldB);
    if (interrupted) {
      // Killed after the record: each temporary beside its final target.
      std::ofstream(store / "a.tmp", std::ios::binary) << kNewA;
      fs::permissions(store / "a.tmp", fs::status(store / "a.dta").permissions());  // made like its target
      tm.WriteFile("b.tmp", kNewB);
      tm.WriteFile(kCommitRecordFile, kRecord);
      EXPECT_EQ(CompletePendingCommit(tm.files()).state, PendingCommit::State::kComplete);
    } else {
      const auto a = Bytes(kNewA), b = Bytes(kNewB);
      const CommitFile contents[] = {{"a.dta", "a.tmp", a}, {"b.dta", "b.tmp", b}};
      CommitFiles(tm.files(), contents);
    }
    EXPECT_TRUE(fs::is_symlink(fs::path(tm.accounts()) / "a.dta"));
    EXPECT_EQ(text_of(store / "a.dta"), kNewA);
    EXPECT_EQ(fs::status(store / "a.dta").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(tm.ReadText("b.dta"), kNewB);
    for (const fs::path& gone : {store / "a.tmp", fs::path(tm.accounts()) / "b.tmp",
                                 fs::path(tm.accounts()) / kCommitRecordFile})
      EXPECT_FALSE(fs::exists(gone)) << gone;
  }
}

// A link that points at no file is never written through: the commit and a
// single replacement refuse it, and nothing appears where it points.
TEST(CommitFiles, ALinkToNothingIsRefusedAndCreatesNothing) {
  namespace fs = std::filesystem;
  TestMachine tm;
  const fs::path victim = fs::path(tm.root()) / "victim";
  fs::create_symlink(victim, fs::path(tm.accounts()) / "a.dta");
  tm.WriteFile("b.dta", kOldB);
  const auto a = Bytes(kNewA), b = Bytes(kNewB);
  const CommitFile contents[] = {{"a.dta", "a.tmp", a}, {"b.dta", "b.tmp", b}};
  EXPECT_THROW(CommitFiles(tm.files(), contents), PlatformError);
  EXPECT_THROW(ReplaceWholeFile(tm.files(), "a.dta", a), PlatformError);
  EXPECT_FALSE(fs::exists(victim));
  EXPECT_TRUE(fs::is_symlink(fs::path(tm.accounts()) / "a.dta"));
  EXPECT_EQ(tm.ReadText("b.dta"), kOldB);
}

// Every failure of a write before the record is on the disk leaves the old
// files and no temporary; a failing rename is completed at once and still
// reported.
TEST(CommitFiles, FailuresLeaveOldOrNewNeverAMix) {
  for (Fault kind : {Fault::kWrite, Fault::kRename, Fault::kRemove}) {
    for (int nth = 1; nth <= 6; ++nth) {
      TestMachine tm;
      tm.WriteFile("a.dta", kOldA);
      tm.WriteFile("b.dta", kOldB);
      const auto a = Bytes(kNewA), b = Bytes(kNewB);
      const CommitFile contents[] = {{"a.dta", "a.tmp", a}, {"b.dta", "b.tmp", b}};
      tm.files().FailNth(kind, nth);
      bool failed = false;
      try {
        CommitFiles(tm.files(), contents);
      } catch (const PlatformError&) {
        failed = true;
      }
      EXPECT_EQ(failed, tm.files().fault_fired());
      const bool old_pair = tm.ReadText("a.dta") == kOldA && tm.ReadText("b.dta") == kOldB;
      const bool new_pair = tm.ReadText("a.dta") == kNewA && tm.ReadText("b.dta") == kNewB;
      EXPECT_TRUE(old_pair || new_pair) << static_cast<int>(kind) << " " << nth;
      EXPECT_EQ(new_pair, !failed || kind != Fault::kWrite) << static_cast<int>(kind) << " " << nth;
      for (const char* gone : {"a.tmp", "b.tmp", kCommitRecordFile}) EXPECT_FALSE(tm.FileExists(gone)) << gone;
    }
  }
}

// What the next program finds: the record and the temporaries at each
// moment a kill or a power loss can leave them, and what it makes of them.
TEST(CompletePendingCommit, CompletesWhatTheRecordHoldsAndDiscardsTheRest) {
  const struct {
    const char* name;
    std::string record;
    bool a_renamed;     // a.tmp already renamed over a.dta
    std::string b_tmp;  // content of b.tmp
    PendingCommit::State state;
    bool new_pair;
    bool listed = true;  // the record names the temporaries (false: too little of it to know them)
  } cases[] = {
      {"no record", "", false, kNewB, PendingCommit::State::kNone, false},
      {"whole, before the renames", kRecord, false, kNewB, PendingCommit::State::kComplete, true},
      {"whole, after the first rename", kRecord, true, kNewB, PendingCommit::State::kComplete, true},
      {"cut short in its first line", kRecord.substr(0, 10), false, kNewB, PendingCommit::State::kDiscard, false,
       false},
      {"cut short in a line", kRecord.substr(0, 40), false, kNewB, PendingCommit::State::kDiscard, false, false},
      {"cut short before its end", kRecord.substr(0, kRecord.size() - 6), false, kNewB, PendingCommit::State::kDiscard,
       false},
      {"end line without its line feed", kRecord.substr(0, kRecord.size() - 1), false, kNewB,
       PendingCommit::State::kDiscard, false},
      {"a temporary that is not the listed content", kRecord, false, kNewB + "x", PendingCommit::State::kDiscard, false},
      {"a size far beyond the file's",
       "talmero commit record 1\na.tmp a.dta 999999999999999 0000000000000000\n" + Line("b.tmp", "b.dta", kNewB) +
           "end 2\n",
       false, kNewB, PendingCommit::State::kDiscard, false},
      {"a name outside the directory",
       "talmero commit record 1\n" + Line("a.tmp", "../a.dta", kNewA) + Line("b.tmp", "b.dta", kNewB) + "end 2\n", false,
       kNewB, PendingCommit::State::kDiscard, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestMachine tm;
    tm.WriteFile("a.dta", c.a_renamed ? kNewA : kOldA);
    tm.WriteFile("b.dta", kOldB);
    if (!c.a_renamed) tm.WriteFile("a.tmp", kNewA);
    tm.WriteFile("b.tmp", c.b_tmp);
    if (!c.record.empty()) tm.WriteFile(kCommitRecordFile, c.record);

    const PendingCommit seen = InspectPendingCommit(tm.files());
    EXPECT_EQ(seen.state, c.state);
    EXPECT_EQ(tm.ReadText("b.dta"), kOldB);  // inspecting changes nothing
    EXPECT_EQ(tm.FileExists(kCommitRecordFile), !c.record.empty());

    EXPECT_EQ(CompletePendingCommit(tm.files()).state, c.state);
    if (c.state == PendingCommit::State::kNone) continue;
    EXPECT_EQ(tm.ReadText("a.dta"), c.new_pair || c.a_renamed ? kNewA : kOldA);
    EXPECT_EQ(tm.ReadText("b.dta"), c.new_pair ? kNewB : kOldB);
    EXPECT_FALSE(tm.FileExists(kCommitRecordFile));
    // Temporaries the record does not name are left alone (the next writer
    // replaces a stale one).
    EXPECT_EQ(tm.FileExists("a.tmp"), !c.listed);
    EXPECT_EQ(tm.FileExists("b.tmp"), !c.listed);
    EXPECT_EQ(InspectPendingCommit(tm.files()).state, PendingCommit::State::kNone);
  }
}

}  // namespace
}  // namespace talmero
