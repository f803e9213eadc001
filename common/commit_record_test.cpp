#include "common/commit_record.h"
#include "common/put_in_place.h"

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
    "talmero commit record 1\n" + Line("bals.dta.new", "bals.dta", kNewA) + Line("YEAR.dta.new", "YEAR.dta", kNewB) + "end 2\n";

TEST(PutInPlace, ReplacesAllAndLeavesNothingBehind) {
  TestMachine tm;
  tm.WriteFile("bals.dta", kOldA);
  tm.WriteFile("YEAR.dta.new", "stale temporary of an earlier run, longer than the new content");
  const auto a = Bytes(kNewA), b = Bytes(kNewB);
  const FileInPlace contents[] = {{"bals.dta", a}, {"YEAR.dta", b}};
  PutInPlace(tm.files(), contents);
  EXPECT_EQ(tm.ReadText("bals.dta"), kNewA);
  EXPECT_EQ(tm.ReadText("YEAR.dta"), kNewB);
  for (const char* gone : {"bals.dta.new", "YEAR.dta.new", kCommitRecordFile}) EXPECT_FALSE(tm.FileExists(gone)) << gone;

  // Only bare names; among several, only files of the set, each once.
  for (const char* bad : {"../bals.dta", "bals dta", ".bals.dta"})
    EXPECT_THROW(PutInPlace(tm.files(), FileInPlace{bad, a}), PlatformError) << bad;
  const FileInPlace foreign[] = {{"bals.dta", a}, {"notes.txt", b}};
  const FileInPlace twice[] = {{"bals.dta", a}, {"BALS.DTA", b}};
  EXPECT_THROW(PutInPlace(tm.files(), foreign), PlatformError);
  EXPECT_THROW(PutInPlace(tm.files(), twice), PlatformError);
  EXPECT_FALSE(tm.FileExists("notes.txt"));
  EXPECT_EQ(tm.ReadText("bals.dta"), kNewA);
}

// A file kept elsewhere through a symbolic link is replaced where the link
// points, with its permission bits, and the link stays a link: by the commit
// and by the completion of an interrupted one.
TEST(PutInPlace, ALinkIsReplacedAtItsTargetAndStaysALink) {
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
    std::ofstream(store / "bals.dta", std::ios::binary) << kOldA;
    fs::permissions(store / "bals.dta", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(store / "bals.dta", fs::path(tm.accounts()) / "bals.dta");
    tm.WriteFile("YEAR.dta", kOldB);
    if (interrupted) {
      // Killed after the record: each temporary beside its final target.
      std::ofstream(store / "bals.dta.new", std::ios::binary) << kNewA;
      fs::permissions(store / "bals.dta.new", fs::status(store / "bals.dta").permissions());  // made like its target
      tm.WriteFile("YEAR.dta.new", kNewB);
      tm.WriteFile(kCommitRecordFile, kRecord);
      EXPECT_EQ(CompletePendingCommit(tm.files()).state, PendingCommit::State::kComplete);
    } else {
      const auto a = Bytes(kNewA), b = Bytes(kNewB);
      const FileInPlace contents[] = {{"bals.dta", a}, {"YEAR.dta", b}};
      PutInPlace(tm.files(), contents);
    }
    EXPECT_TRUE(fs::is_symlink(fs::path(tm.accounts()) / "bals.dta"));
    EXPECT_EQ(text_of(store / "bals.dta"), kNewA);
    EXPECT_EQ(fs::status(store / "bals.dta").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(tm.ReadText("YEAR.dta"), kNewB);
    for (const fs::path& gone : {store / "bals.dta.new", fs::path(tm.accounts()) / "YEAR.dta.new",
                                 fs::path(tm.accounts()) / kCommitRecordFile})
      EXPECT_FALSE(fs::exists(gone)) << gone;
  }
}

// A link that points at no file is never written through: the commit and a
// single replacement refuse it, and nothing appears where it points.
TEST(PutInPlace, ALinkToNothingIsRefusedAndCreatesNothing) {
  namespace fs = std::filesystem;
  TestMachine tm;
  const fs::path victim = fs::path(tm.root()) / "victim";
  fs::create_symlink(victim, fs::path(tm.accounts()) / "bals.dta");
  tm.WriteFile("YEAR.dta", kOldB);
  const auto a = Bytes(kNewA), b = Bytes(kNewB);
  const FileInPlace contents[] = {{"bals.dta", a}, {"YEAR.dta", b}};
  EXPECT_THROW(PutInPlace(tm.files(), contents), PlatformError);
  EXPECT_THROW(PutInPlace(tm.files(), FileInPlace{"bals.dta", a}), PlatformError);
  EXPECT_FALSE(fs::exists(victim));
  EXPECT_TRUE(fs::is_symlink(fs::path(tm.accounts()) / "bals.dta"));
  EXPECT_EQ(tm.ReadText("YEAR.dta"), kOldB);
}

// Every failure of a write before the record is on the disk leaves the old
// files and no temporary; a failing rename is completed at once and still
// reported.
TEST(PutInPlace, FailuresLeaveOldOrNewNeverAMix) {
  for (const bool lasting : {false, true}) {
    for (Fault kind : testing::kEveryFault) {
      for (int nth = 1; nth <= 8; ++nth) {
        SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + (lasting ? " from " : " at ") + std::to_string(nth));
        TestMachine tm;
        tm.WriteFile("bals.dta", kOldA);
        tm.WriteFile("YEAR.dta", kOldB);
        const auto a = Bytes(kNewA), b = Bytes(kNewB);
        const FileInPlace contents[] = {{"bals.dta", a}, {"YEAR.dta", b}};
        if (lasting)
          tm.files().FailFrom(kind, nth);
        else
          tm.files().FailNth(kind, nth);
        bool failed = false;
        try {
          PutInPlace(tm.files(), contents);
        } catch (const PlatformError&) {
          failed = true;
        }
        EXPECT_EQ(failed, tm.files().fault_fired());
        const bool old_pair = tm.ReadText("bals.dta") == kOldA && tm.ReadText("YEAR.dta") == kOldB;
        const bool new_pair = tm.ReadText("bals.dta") == kNewA && tm.ReadText("YEAR.dta") == kNewB;
        // Old or new, or, where renames kept failing, recorded for the next
        // program to complete.
        EXPECT_TRUE(old_pair || new_pair ||
                    (lasting && InspectPendingCommit(tm.files()).state == PendingCommit::State::kComplete));
        if (!failed) {
          EXPECT_TRUE(new_pair);
        }
        // The next program, once the fault has passed, finds the pair whole
        // and nothing of the commit left over.
        tm.files().FailNth(kind, 0);
        CompletePendingCommit(tm.files());
        EXPECT_TRUE((tm.ReadText("bals.dta") == kOldA && tm.ReadText("YEAR.dta") == kOldB) ||
                    (tm.ReadText("bals.dta") == kNewA && tm.ReadText("YEAR.dta") == kNewB));
        for (const char* gone : {"bals.dta.new", "YEAR.dta.new", kCommitRecordFile})
          EXPECT_FALSE(tm.FileExists(gone)) << gone;
      }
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
       "talmero commit record 1\nbals.dta.new bals.dta 999999999999999 0000000000000000\n" +
           Line("YEAR.dta.new", "YEAR.dta", kNewB) + "end 2\n",
       false, kNewB, PendingCommit::State::kDiscard, false},
      // Records that no program of ours writes: nothing is touched.
      {"a name outside the directory",
       "talmero commit record 1\n" + Line("bals.dta.new", "../bals.dta", kNewA) + Line("YEAR.dta.new", "YEAR.dta", kNewB) +
           "end 2\n",
       false, kNewB, PendingCommit::State::kNotOurs, false},
      {"a file of the set named as a temporary, cut short",
       "talmero commit record 1\nbals.dta YEAR.dta 5 0000000000000000\n", false, kNewB,
       PendingCommit::State::kNotOurs, false},
      {"a temporary not named by the rule",
       "talmero commit record 1\n" + Line("bals.tmp", "bals.dta", kNewA) + Line("YEAR.dta.new", "YEAR.dta", kNewB) +
           "end 2\n",
       false, kNewB, PendingCommit::State::kNotOurs, false},
      {"a target that is no file of the set",
       "talmero commit record 1\n" + Line("passwd.new", "passwd", kNewA) + Line("YEAR.dta.new", "YEAR.dta", kNewB) +
           "end 2\n",
       false, kNewB, PendingCommit::State::kNotOurs, false},
      {"a file named twice",
       "talmero commit record 1\n" + Line("YEAR.dta.new", "YEAR.dta", kNewB) + Line("year.dta.new", "year.dta", kNewB) +
           "end 2\n",
       false, kNewB, PendingCommit::State::kNotOurs, false},
      {"another first line", "commit\n" + Line("bals.dta.new", "bals.dta", kNewA) + "end 1\n", false, kNewB,
       PendingCommit::State::kNotOurs, false},
      {"text after its end line", kRecord + "x\n", false, kNewB, PendingCommit::State::kNotOurs, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestMachine tm;
    tm.WriteFile("bals.dta", c.a_renamed ? kNewA : kOldA);
    tm.WriteFile("YEAR.dta", kOldB);
    if (!c.a_renamed) tm.WriteFile("bals.dta.new", kNewA);
    tm.WriteFile("YEAR.dta.new", c.b_tmp);
    if (!c.record.empty()) tm.WriteFile(kCommitRecordFile, c.record);

    const PendingCommit seen = InspectPendingCommit(tm.files());
    EXPECT_EQ(seen.state, c.state) << seen.why;
    EXPECT_EQ(tm.ReadText("YEAR.dta"), kOldB);  // inspecting changes nothing
    EXPECT_EQ(tm.FileExists(kCommitRecordFile), !c.record.empty());

    if (c.state == PendingCommit::State::kNotOurs) {
      // Neither completed nor discarded: every file as it was, the record too.
      EXPECT_THROW(CompletePendingCommit(tm.files()), PlatformError);
      EXPECT_EQ(tm.ReadText("bals.dta"), kOldA);
      EXPECT_EQ(tm.ReadText("YEAR.dta"), kOldB);
      EXPECT_EQ(tm.ReadText("bals.dta.new"), kNewA);
      EXPECT_EQ(tm.ReadText("YEAR.dta.new"), c.b_tmp);
      EXPECT_EQ(tm.ReadText(kCommitRecordFile), c.record);
      continue;
    }
    EXPECT_EQ(CompletePendingCommit(tm.files()).state, c.state);
    if (c.state == PendingCommit::State::kNone) continue;
    EXPECT_EQ(tm.ReadText("bals.dta"), c.new_pair || c.a_renamed ? kNewA : kOldA);
    EXPECT_EQ(tm.ReadText("YEAR.dta"), c.new_pair ? kNewB : kOldB);
    EXPECT_FALSE(tm.FileExists(kCommitRecordFile));
    // Temporaries the record does not name are left alone (the next writer
    // replaces a stale one).
    EXPECT_EQ(tm.FileExists("bals.dta.new"), !c.listed);
    EXPECT_EQ(tm.FileExists("YEAR.dta.new"), !c.listed);
    EXPECT_EQ(InspectPendingCommit(tm.files()).state, PendingCommit::State::kNone);
  }
}

}  // namespace
}  // namespace talmero
