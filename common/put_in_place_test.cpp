#include "common/put_in_place.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/commit_record.h"
#include "platform/error.h"
#include "platform/forwarding_files.h"
#include "platform/testing/ordinary_user.h"
#include "platform/testing/power_loss_files.h"
#include "platform/testing/test_machine.h"

namespace talmero {
namespace {

using testing::Bytes;
using testing::Fault;
using testing::ModeOf;
using testing::StatOf;
using testing::TestMachine;

TEST(PutInPlaceOneFile, LeavesNoTemporaryBehind) {
  TestMachine tm;
  tm.WriteFile("bals.dta", "old");
  PutInPlace(tm.files(), FileInPlace{"bals.dta", Bytes("new content")});
  EXPECT_EQ(tm.ReadText("bals.dta"), "new content");
  EXPECT_EQ(tm.files().ListFiles(".").size(), 1u);

  // A failed write or rename leaves the old content and nothing else.
  for (Fault kind : {Fault::kWrite, Fault::kRename}) {
    tm.files().FailNth(kind, 1);
    EXPECT_THROW(PutInPlace(tm.files(), FileInPlace{"bals.dta", Bytes("newer")}), PlatformError);
    EXPECT_EQ(tm.ReadText("bals.dta"), "new content");
    EXPECT_EQ(tm.files().ListFiles("."), std::vector<std::string>{"bals.dta"});
  }
}


// What a replaced file was, it stays: its permission bits, owner, group and
// place. Links that someone else put in the temporary's place are not
// followed.
TEST(PutInPlaceOneFile, AReplacedFileKeepsWhatItWas) {
  const bool root = ::geteuid() == 0;
  const struct {
    const char* what;
    std::function<void(TestMachine&)> prepare;
    std::function<void(TestMachine&)> check;
  } cases[] = {
      {"mode 640 kept", [](TestMachine& tm) { ::chmod(tm.Path("bals.dta").c_str(), 0640); },
       [](TestMachine& tm) { EXPECT_EQ(ModeOf(tm.Path("bals.dta")), 0640u); }},
      {"owner and group kept",
       [root](TestMachine& tm) {
         ::chmod(tm.Path("bals.dta").c_str(), 0604);
         if (root) {
           ASSERT_EQ(::chown(tm.Path("bals.dta").c_str(), testing::NobodyUid(), testing::NogroupGid()), 0);
         }
       },
       [root](TestMachine& tm) {
         const struct stat st = StatOf(tm.Path("bals.dta"));
         EXPECT_EQ(st.st_mode & 07777, 0604u);
         EXPECT_EQ(st.st_uid, root ? testing::NobodyUid() : ::geteuid());
         EXPECT_EQ(st.st_gid, root ? testing::NogroupGid() : ::getegid());
       }},
      {"a link replaced at its target, still a link",
       [](TestMachine& tm) {
         tm.MakeDirectory("../store");
         tm.WriteFile("../store/bals.dta", "old");
         ::chmod((tm.root() + "/store/bals.dta").c_str(), 0600);
         ::unlink(tm.Path("bals.dta").c_str());
         ASSERT_EQ(::symlink("../store/bals.dta", tm.Path("bals.dta").c_str()), 0);
       },
       [](TestMachine& tm) {
         EXPECT_TRUE(S_ISLNK(StatOf(tm.Path("bals.dta"), false).st_mode));
         EXPECT_EQ(tm.ReadText("../store/bals.dta"), "new");
         EXPECT_EQ(ModeOf(tm.root() + "/store/bals.dta"), 0600u);
         EXPECT_FALSE(tm.FileExists("../store/bals.dta.new"));
       }},
      {"a planted link at the temporary's name not followed",
       [](TestMachine& tm) {
         tm.WriteFile("../victim", "victim");
         ASSERT_EQ(::symlink("../victim", tm.Path("bals.dta.new").c_str()), 0);
       },
       [](TestMachine& tm) { EXPECT_EQ(tm.ReadText("../victim"), "victim"); }},
      {"a planted link to nothing creates nothing",
       [](TestMachine& tm) { ASSERT_EQ(::symlink("../made", tm.Path("bals.dta.new").c_str()), 0); },
       [](TestMachine& tm) { EXPECT_FALSE(tm.FileExists("../made")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestMachine tm;
    tm.WriteFile("bals.dta", "old");
    c.prepare(tm);
    PutInPlace(tm.files(), FileInPlace{"bals.dta", Bytes("new")});
    EXPECT_EQ(tm.ReadText("bals.dta"), "new");
    struct stat st {};
    EXPECT_NE(::lstat(tm.Path("bals.dta.new").c_str(), &st), 0);
    c.check(tm);
  }
}

// DOS said "access denied": a read-only file is refused, also where the
// directory would allow a replace, and stays exactly as it was.
TEST(PutInPlaceOneFile, AFileTheUserMayNotWriteIsRefusedAndLeftAsItIs) {
  TestMachine tm;
  ASSERT_EQ(::chmod(tm.root().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(tm.accounts().c_str(), 0777), 0);
  tm.WriteFile("bals.dta", "old");
  ASSERT_EQ(::chmod(tm.Path("bals.dta").c_str(), 0444), 0);
  const struct stat before = StatOf(tm.Path("bals.dta"));
  const int result = testing::AsOrdinaryUser([&tm] {
    try {
      PutInPlace(tm.files(), FileInPlace{"bals.dta", Bytes("new")});
    } catch (const PlatformError& error) {
      return error.code() == EACCES && error.file() == "bals.dta" ? 0 : 2;
    }
    return 1;
  });
  EXPECT_EQ(result, 0) << "1: replaced, 2: another failure";
  const struct stat after = StatOf(tm.Path("bals.dta"));
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(tm.ReadText("bals.dta"), "old");
  EXPECT_EQ(tm.files().ListFiles("."), std::vector<std::string>{"bals.dta"});
}

// A file that is not there is made as the file named as its model (as
// talmero makes anals.dta like accs.dta); anything else that stands in the
// name's place is refused at once and left as it is.
TEST(PutInPlaceOneFile, AnAbsentFileIsMadeLikeItsModelAndNothingElseIsReplaced) {
  TestMachine tm;
  tm.WriteFile("accs.dta", "");
  ASSERT_EQ(::chmod(tm.Path("accs.dta").c_str(), 0600), 0);
  PutInPlace(tm.files(), FileInPlace{.target = "anals.dta", .bytes = Bytes("months"), .like = "accs.dta"});
  EXPECT_EQ(tm.ReadText("anals.dta"), "months");
  EXPECT_EQ(ModeOf(tm.Path("anals.dta")), 0600u);
  // A file that is there keeps its own identity, whatever the model.
  ASSERT_EQ(::chmod(tm.Path("anals.dta").c_str(), 0640), 0);
  PutInPlace(tm.files(), FileInPlace{.target = "anals.dta", .bytes = Bytes("again"), .like = "accs.dta"});
  EXPECT_EQ(ModeOf(tm.Path("anals.dta")), 0640u);

  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); }},
      {"a directory", [](const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0777), 0); }},
      {"a link to nothing", [](const std::string& path) { ASSERT_EQ(::symlink("../nowhere", path.c_str()), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestMachine other;
    other.WriteFile("accs.dta", "");
    c.make(other.Path("anals.dta"));
    const struct stat before = StatOf(other.Path("anals.dta"), false);
    EXPECT_THROW(PutInPlace(other.files(), FileInPlace{.target = "anals.dta", .bytes = Bytes("x"), .like = "accs.dta"}),
                 PlatformError);
    const struct stat after = StatOf(other.Path("anals.dta"), false);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_FALSE(other.FileExists("anals.dta.new"));
    EXPECT_FALSE(other.FileExists("../nowhere"));
  }
}

// The checksum of a content fed in pieces is that of the whole, whatever
// the pieces.
TEST(RunningChecksum, PiecesOfAnySizeGiveTheChecksumOfTheWhole) {
  std::vector<std::uint8_t> content(1000);
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 37 + i / 7);
  for (std::size_t size : {0u, 1u, 7u, 8u, 9u, 100u, 1000u}) {
    const std::span<const std::uint8_t> whole(content.data(), size);
    for (std::size_t piece : {1u, 3u, 8u, 13u, 64u}) {
      RunningChecksum sum(size);
      for (std::size_t at = 0; at < size; at += piece) sum.Add(whole.subspan(at, std::min(piece, size - at)));
      EXPECT_EQ(sum.Value(), ContentChecksum(whole)) << size << " in pieces of " << piece;
    }
  }
}

// An old file: head bytes, then a tail of several copy pieces with runs of
// zero bytes (holes) between bytes that are set, ending in zero bytes.
std::vector<std::uint8_t> LongFile(std::size_t head, std::size_t tail) {
  std::vector<std::uint8_t> bytes(head + tail, 0);
  for (std::size_t i = 0; i < head; ++i) bytes[i] = static_cast<std::uint8_t>('a' + i % 26);
  for (std::size_t at = head; at < bytes.size(); at += 300'001) bytes[at] = static_cast<std::uint8_t>(at % 251 + 1);
  if (tail > 5000) std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(head) + 1, 3000, std::uint8_t{9});
  return bytes;
}

// The head followed by the old file's bytes from from on.
std::vector<std::uint8_t> Kept(std::span<const std::uint8_t> head, const std::vector<std::uint8_t>& old, std::size_t from) {
  std::vector<std::uint8_t> out(head.size() + (from < old.size() ? old.size() - from : 0));
  std::copy(head.begin(), head.end(), out.begin());
  if (from < old.size())
    std::copy(old.begin() + static_cast<std::ptrdiff_t>(from), old.end(), out.begin() + static_cast<std::ptrdiff_t>(head.size()));
  return out;
}

// A content given as its first bytes and the old file's bytes from an
// offset on comes out as those bytes followed by exactly that part of the
// old file, for one file and for several through the commit record.
TEST(PutInPlaceTail, TheOldFilesBytesFromTheOffsetAreKeptByteForByte) {
  const std::size_t kTail = 2 * kCopyPiece + 4099;
  const std::vector<std::uint8_t> old = LongFile(580, kTail);
  const std::vector<std::uint8_t> head(580, 'N');
  const struct {
    const char* what;
    std::size_t head_size;
    std::uint64_t keep_from;
  } cases[] = {
      {"the records read replaced", 580, 580},
      {"a shorter head", 100, 580},
      {"all of the old file behind nothing", 0, 0},
      {"from an odd offset", 580, 581 + 4096},
      {"from the end: nothing kept", 580, old.size()},
      {"from beyond the end: nothing kept", 580, old.size() + 10},
  };
  for (const bool several : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (several ? ", with another file" : ", alone"));
      TestMachine tm;
      tm.WriteFile("bals.dta", old);
      tm.WriteFile("YEAR.dta", "old year");
      const std::span<const std::uint8_t> bytes(head.data(), c.head_size);
      const std::vector<std::uint8_t> expected = Kept(bytes, old, static_cast<std::size_t>(c.keep_from));
      const std::vector<std::uint8_t> year = Bytes("new year");
      const FileInPlace contents[] = {{"bals.dta", bytes, c.keep_from}, {"YEAR.dta", year}};
      PutInPlace(tm.files(), std::span(contents, several ? 2 : 1));
      EXPECT_EQ(tm.ReadFile("bals.dta"), expected);
      EXPECT_EQ(tm.ReadText("YEAR.dta"), several ? "new year" : "old year");
      EXPECT_FALSE(tm.FileExists("bals.dta.new"));
      EXPECT_FALSE(tm.FileExists(kCommitRecordFile));
    }
  }
  // An absent file has nothing to keep.
  TestMachine tm;
  PutInPlace(tm.files(), FileInPlace{"bals.dta", head, 0});
  EXPECT_EQ(tm.ReadFile("bals.dta"), head);
}

// The commit record holds the length and checksum of what was written, tail
// and all: a save stopped after the record is completed by the next program,
// which reads the tail back to verify it; a tail changed meanwhile makes the
// record not hold, and the old files stand.
TEST(PutInPlaceTail, TheRecordVouchesForTheCopiedTail) {
  const std::vector<std::uint8_t> old = LongFile(580, kCopyPiece + 77);
  const std::vector<std::uint8_t> head(580, 'N');
  const std::vector<std::uint8_t> months = Bytes("new months");
  for (const bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "a temporary changed after the record" : "as written");
    TestMachine tm;
    tm.WriteFile("bals.dta", old);
    tm.WriteFile("anals.dta", "old months");
    const FileInPlace contents[] = {{"bals.dta", head, 580}, {"anals.dta", months}};
    tm.files().FailFrom(Fault::kRename, 1);  // the record is on the disk; no rename gets through
    EXPECT_THROW(PutInPlace(tm.files(), contents), PlatformError);
    tm.files().FailNth(Fault::kRename, 0);
    ASSERT_TRUE(tm.FileExists(kCommitRecordFile));
    if (changed) {
      std::vector<std::uint8_t> temporary = tm.ReadFile("bals.dta.new");
      temporary[temporary.size() - 3] ^= 1;
      tm.WriteFile("bals.dta.new", temporary);
    }
    const PendingCommit pending = CompletePendingCommit(tm.files());
    const std::vector<std::uint8_t> expected = Kept(head, old, 580);
    if (changed) {
      EXPECT_EQ(pending.state, PendingCommit::State::kDiscard);
      EXPECT_EQ(tm.ReadFile("bals.dta"), old);
      EXPECT_EQ(tm.ReadText("anals.dta"), "old months");
    } else {
      EXPECT_EQ(pending.state, PendingCommit::State::kComplete);
      EXPECT_EQ(tm.ReadFile("bals.dta"), expected);
      EXPECT_EQ(tm.ReadText("anals.dta"), "new months");
    }
    EXPECT_FALSE(tm.FileExists(kCommitRecordFile));
    EXPECT_FALSE(tm.FileExists("bals.dta.new"));
  }
}

// A failure of any kind at any step of a save that copies a tail of several
// pieces (each read and write of the copy among them) leaves both files old
// or both new, once the next program has completed what was recorded, and
// no temporary behind.
TEST(PutInPlaceTail, AFailureDuringTheCopyLeavesOldOrNew) {
  const std::vector<std::uint8_t> old = LongFile(580, 2 * kCopyPiece + 5);
  const std::vector<std::uint8_t> head(580, 'N');
  const std::vector<std::uint8_t> months = Bytes("new months");
  const std::vector<std::uint8_t> expected = Kept(head, old, 580);
  for (const bool lasting : {false, true}) {
    for (Fault kind : testing::kEveryFault) {
      for (int nth = 1; nth <= 10; ++nth) {
        SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + (lasting ? " from " : " at ") + std::to_string(nth));
        TestMachine tm;
        tm.WriteFile("bals.dta", old);
        tm.WriteFile("anals.dta", "old months");
        const FileInPlace contents[] = {{"bals.dta", head, 580}, {"anals.dta", months}};
        if (lasting)
          tm.files().FailFrom(kind, nth);
        else
          tm.files().FailNth(kind, nth);
        try {
          PutInPlace(tm.files(), contents);
        } catch (const PlatformError&) {
        }
        tm.files().FailNth(kind, 0);
        CompletePendingCommit(tm.files());
        const bool old_pair = tm.ReadFile("bals.dta") == old && tm.ReadText("anals.dta") == "old months";
        const bool new_pair = tm.ReadFile("bals.dta") == expected && tm.ReadText("anals.dta") == "new months";
        EXPECT_TRUE(old_pair || new_pair);
        for (const char* gone : {"bals.dta.new", "anals.dta.new", kCommitRecordFile}) EXPECT_FALSE(tm.FileExists(gone)) << gone;
      }
    }
  }
}

// The power cut at every changing call of such a save (the tail's writes
// among them), and what was not synced lost: the next program's start
// leaves both files old or both new, and both sides are reached.
TEST(PutInPlaceTail, APowerLossDuringTheCopyLeavesOldOrNew) {
  const std::vector<std::uint8_t> old = LongFile(580, 3 * kCopyPiece + 5);
  const std::vector<std::uint8_t> head(580, 'N');
  const std::vector<std::uint8_t> months = Bytes("new months");
  const std::vector<std::uint8_t> expected = Kept(head, old, 580);
  const FileInPlace contents[] = {{"bals.dta", head, 580}, {"anals.dta", months}};
  int calls = 0;
  {
    TestMachine tm;
    tm.WriteFile("bals.dta", old);
    tm.WriteFile("anals.dta", "old months");
    testing::PowerLossFileSystem power(tm.files());
    PutInPlace(power, contents);
    calls = power.calls();
  }
  ASSERT_GT(calls, 8);
  int old_sets = 0, new_sets = 0;
  for (int at = 1; at <= calls; ++at) {
    SCOPED_TRACE("power cut at call " + std::to_string(at));
    TestMachine tm;
    tm.WriteFile("bals.dta", old);
    tm.WriteFile("anals.dta", "old months");
    // What the test wrote is on the disk.
    ::sync();
    {
      testing::PowerLossFileSystem power(tm.files());
      power.CutPowerAt(at);
      EXPECT_THROW(PutInPlace(power, contents), testing::PowerLost);
      power.LoseUnsynced();
    }
    tm.files().ChangeDirectory(tm.accounts());
    CompletePendingCommit(tm.files());
    const bool old_pair = tm.ReadFile("bals.dta") == old && tm.ReadText("anals.dta") == "old months";
    const bool new_pair = tm.ReadFile("bals.dta") == expected && tm.ReadText("anals.dta") == "new months";
    EXPECT_TRUE(old_pair || new_pair) << "a mix of old and new files";
    old_sets += old_pair;
    new_sets += new_pair;
    EXPECT_FALSE(tm.FileExists(kCommitRecordFile));
  }
  EXPECT_GT(old_sets, 0);
  EXPECT_GT(new_sets, 0);
}

// Several files with one of them kept elsewhere through a link: its rename
// is made in another directory than the other's and the record's.
struct LinkedPair {
  TestMachine tm;
  std::filesystem::path store = std::filesystem::path(tm.root()) / "store";
  LinkedPair() {
    std::filesystem::create_directory(store);
    std::ofstream(store / "bals.dta", std::ios::binary) << "old balances";
    std::filesystem::create_symlink(store / "bals.dta", std::filesystem::path(tm.accounts()) / "bals.dta");
    tm.WriteFile("anals.dta", "old months");
    // What the test wrote is on the disk.
    ::sync();
  }
  std::string Balances() const {
    std::ifstream in(store / "bals.dta", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Old() { return Balances() == "old balances" && tm.ReadText("anals.dta") == "old months"; }
  bool New() { return Balances() == "new balances" && tm.ReadText("anals.dta") == "new months"; }
};

// Counts what reaches the disk: file syncs, directory syncs, and renames
// with and without their own sync.
class SyncCount : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  int file_syncs = 0, directory_syncs = 0, synced_renames = 0, renames = 0;

  std::unique_ptr<File> CreateTemporary(const std::string& name, const std::string& replacing) override {
    return std::make_unique<Counted>(ForwardingFileSystem::CreateTemporary(name, replacing), file_syncs);
  }
  std::unique_ptr<File> Create(const std::string& name, const std::string& like) override {
    return std::make_unique<Counted>(ForwardingFileSystem::Create(name, like), file_syncs);
  }
  void SyncDirectory(const std::string& directory) override {
    ++directory_syncs;
    ForwardingFileSystem::SyncDirectory(directory);
  }
  void Rename(const std::string& from, const std::string& to) override {
    ++synced_renames;
    ForwardingFileSystem::Rename(from, to);
  }
  void RenameWithoutSync(const std::string& from, const std::string& to) override {
    ++renames;
    inner().RenameWithoutSync(from, to);
  }

 private:
  class Counted : public File {
   public:
    Counted(std::unique_ptr<File> inner, int& syncs) : inner_(std::move(inner)), syncs_(syncs) {}
    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override { return inner_->ReadAt(offset, out); }
    void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) override { inner_->WriteAt(offset, data); }
    std::uint64_t Size() override { return inner_->Size(); }
    void Truncate(std::uint64_t size) override { inner_->Truncate(size); }
    void Sync() override {
      ++syncs_;
      inner_->Sync();
    }
    void Close() override { inner_->Close(); }
    const std::string& name() const override { return inner_->name(); }

   private:
    std::unique_ptr<File> inner_;
    int& syncs_;
  };
};

// What a save of several files syncs, and no more: each new content once
// and the record once; the accounts directory and the link's directory once
// before the renames (the record and the temporaries on the disk) and once
// after them (the renames on the disk before the record goes). The renames
// themselves wait for that one sync. One file: its content, and its rename
// with the sync of its directory.
TEST(PutInPlaceSeveral, SyncsEachContentTheRecordAndEachDirectoryTwice) {
  LinkedPair pair;
  const auto balances = Bytes("new balances"), months = Bytes("new months");
  const FileInPlace contents[] = {{"bals.dta", balances}, {"anals.dta", months}};
  SyncCount count(pair.tm.files());
  PutInPlace(count, contents);
  EXPECT_TRUE(pair.New());
  EXPECT_EQ(count.file_syncs, 3);
  EXPECT_EQ(count.directory_syncs, 4);
  EXPECT_EQ(count.renames, 2);
  EXPECT_EQ(count.synced_renames, 0);

  SyncCount one(pair.tm.files());
  PutInPlace(one, FileInPlace{"anals.dta", balances});
  EXPECT_EQ(pair.tm.ReadText("anals.dta"), "new balances");
  EXPECT_EQ(one.file_syncs, 1);
  EXPECT_EQ(one.directory_syncs, 0);
  EXPECT_EQ(one.synced_renames, 1);
  EXPECT_EQ(one.renames, 0);
}

// The renames are on the disk when the save returns, in every directory
// they were made in, before the record's removal can be: a power loss
// right after it, or after a later save has synced the accounts directory
// (and with it the record's removal), finds both files new. The power cut
// at any call of the save leaves both old or both new once the next
// program has completed the record, both sides reached.
TEST(PutInPlaceSeveral, APowerLossLeavesOldOrNewBesideALinksTargetToo) {
  const auto balances = Bytes("new balances"), months = Bytes("new months");
  const FileInPlace contents[] = {{"bals.dta", balances}, {"anals.dta", months}};
  int calls = 0;
  for (const bool later_sync : {false, true}) {
    for (const testing::Loss loss : testing::kEveryLoss) {
      SCOPED_TRACE(std::string(testing::NameOf(loss)) + (later_sync ? ", after a later sync" : ""));
      LinkedPair pair;
      {
        testing::PowerLossFileSystem power(pair.tm.files());
        PutInPlace(power, contents);
        calls = power.calls();
        if (later_sync) power.SyncDirectory(".");
        power.LoseUnsynced(loss);
      }
      // Before the next program completes anything.
      EXPECT_TRUE(pair.New()) << "a rename was not on the disk when the save returned";
      pair.tm.files().ChangeDirectory(pair.tm.accounts());
      CompletePendingCommit(pair.tm.files());
      EXPECT_TRUE(pair.New());
    }
  }
  ASSERT_GT(calls, 0);
  int old_sets = 0, new_sets = 0;
  for (const testing::Loss loss : testing::kEveryLoss) {
    for (int at = 1; at <= calls; ++at) {
      SCOPED_TRACE(std::string(testing::NameOf(loss)) + ", power cut at call " + std::to_string(at));
      LinkedPair pair;
      {
        testing::PowerLossFileSystem power(pair.tm.files());
        power.CutPowerAt(at);
        EXPECT_THROW(PutInPlace(power, contents), testing::PowerLost);
        power.LoseUnsynced(loss);
      }
      pair.tm.files().ChangeDirectory(pair.tm.accounts());
      CompletePendingCommit(pair.tm.files());
      EXPECT_TRUE(pair.Old() || pair.New()) << "a mix of old and new files";
      old_sets += pair.Old();
      new_sets += pair.New();
      EXPECT_FALSE(pair.tm.FileExists(kCommitRecordFile));
    }
  }
  EXPECT_GT(old_sets, 0);
  EXPECT_GT(new_sets, 0);
}

}  // namespace
}  // namespace talmero
