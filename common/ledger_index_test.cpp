#include "common/ledger_index.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/commit_record.h"
#include "common/index_file.h"
#include "platform/forwarding_files.h"
#include "platform/testing/test_machine.h"

namespace talmero {
namespace {

using testing::Bytes;
using testing::TestMachine;

std::vector<std::uint8_t> Records(const std::vector<TransactionRecord>& transactions) {
  std::vector<std::uint8_t> bytes;
  for (const TransactionRecord& t : transactions) {
    const auto packed = PackTransaction(t);
    bytes.insert(bytes.end(), packed.begin(), packed.end());
  }
  return bytes;
}

TransactionRecord T(const std::string& date, int account, int category) {
  TransactionRecord t;
  t.Date = date;
  t.Amount = Amount::FromCents(100);
  t.Account = account;
  t.Category = category;
  return t;
}

// Records 2 to 6: two out of date order, one without a category, one whose
// account has no index file. The steps come in their order; the entries' step
// for the records a counter shows (the first, the last, every 64th).
TEST(BuildIndexSet, StepsEntriesAndTheTwoOrders) {
  const auto records = Records({T("150390", 2, 7), T("010390", 2, 7), T("150390", 2, 0), T("020390", 15, 7),
                                T("010390", 3, 31)});
  const struct {
    EntryOrder order;
    std::string bank2, typ7;
  } cases[] = {
      {EntryOrder::kAsAppended, std::string("\x04\x00  150390\x02\x00  150390\x03\x00  010390\x04\x00  150390", 40),
       std::string("\x04\x00  020390\x02\x00  150390\x03\x00  010390\x05\x00  020390", 40)},
      {EntryOrder::kMovedIntoPlace, std::string("\x04\x00  150390\x03\x00  010390\x02\x00  150390\x04\x00  150390", 40),
       std::string("\x04\x00  020390\x03\x00  010390\x05\x00  020390\x02\x00  150390", 40)},
  };
  for (const auto& c : cases) {
    TestMachine tm;
    tm.WriteFile("bank2.IND", "stale entries the empty set replaces");
    std::string seen;
    IndexSetSteps steps;
    steps.empty_files = [&](IndexKind kind) { seen += kind == IndexKind::kAccount ? "A" : "C"; };
    steps.entries = [&] { seen += "E"; };
    steps.entry = [&](int r) { seen += std::to_string(r); };
    const IndexSetOutcome outcome = BuildIndexSet(tm.files(), records, c.order, steps);
    EXPECT_EQ(seen, "ACE26");
    EXPECT_EQ(outcome.records, 5);
    EXPECT_EQ(outcome.left_out, 2);
    EXPECT_EQ(tm.ReadFile("bank2.IND"), Bytes(c.bank2));
    EXPECT_EQ(tm.ReadFile("Typ7.IND"), Bytes(c.typ7));
    EXPECT_EQ(tm.ReadFile("bank3.IND"), Bytes(std::string("\x02\x00  010390\x06\x00  010390", 20)));
    EXPECT_EQ(tm.ReadFile("bank1.IND"), Bytes(std::string("\x01\x00  ", 4)));
  }
}

// The date order of every file against the literal rule: each new entry
// moved into place behind every entry of the same or an earlier date. Lists
// of six-digit dates and lists with other texts (blanks, signs, points,
// letters, which only compare by the general rule) in one set, large enough
// for every digit of the keys to matter, with many equal dates.
TEST(IndexSet, DateOrderEqualsMovingEachEntryIntoPlace) {
  std::mt19937 random(24);
  const std::vector<std::string> odd = {" 5 190", "-10190", "1.0190", "0101 0", "ab0190", "01019\xff", "      ",
                                        "+10190", "0101-9", "990101"};
  for (int round = 0; round < 4; ++round) {
    IndexSet set;
    std::vector<std::vector<std::pair<int, std::string>>> added(kAccountIndexes + kCategoryIndexes + 1);
    const int n = round == 0 ? 200 : 6000;
    const int dates = round == 1 ? 3 : round == 2 ? 50 : 2000;
    for (int r = 2; r < n + 2; ++r) {
      const int account = 1 + static_cast<int>(random() % kAccountIndexes);
      const int category = static_cast<int>(random() % (kCategoryIndexes + 1));
      std::string date;
      // Accounts 1 to 3 and categories 1 to 5 carry odd texts now and then.
      if ((account <= 3 || (category >= 1 && category <= 5)) && random() % 10 == 0) {
        date = odd[random() % odd.size()];
      } else {
        const int d = static_cast<int>(random() % static_cast<unsigned>(dates));
        char text[8];
        std::snprintf(text, sizeof text, "%02d%02d%02d", 1 + d % 28, 1 + d / 28 % 12, (90 + d / 336) % 100);
        date = text;
      }
      ASSERT_TRUE(set.Add(r, date, account, category));
      added[static_cast<std::size_t>(account)].emplace_back(r, date);
      if (category != 0) added[static_cast<std::size_t>(kAccountIndexes + category)].emplace_back(r, date);
    }
    set.SortByDate();
    for (int list = 1; list <= kAccountIndexes + kCategoryIndexes; ++list) {
      const IndexKind kind = list <= kAccountIndexes ? IndexKind::kAccount : IndexKind::kCategory;
      const int number = kind == IndexKind::kAccount ? list : list - kAccountIndexes;
      std::vector<std::pair<int, std::string>> placed;
      for (const auto& entry : added[static_cast<std::size_t>(list)]) {
        auto at = placed.end();
        while (at != placed.begin() && DateBefore(kind, entry.second, std::prev(at)->second)) --at;
        placed.insert(at, entry);
      }
      std::string expected;
      if (placed.empty()) {
        expected = std::string("\x01\x00  ", 4);
      } else {
        const int last = static_cast<int>(placed.size()) + 1;
        expected = std::string{static_cast<char>(last & 0xff), static_cast<char>(last >> 8)} + "  " +
                   added[static_cast<std::size_t>(list)].back().second;
        for (const auto& [r, date] : placed)
          expected += std::string{static_cast<char>(r & 0xff), static_cast<char>(r >> 8)} + "  " + date;
      }
      ASSERT_EQ(set.FileBytes(kind, number), Bytes(expected)) << "round " << round << " list " << list;
    }
  }
}

// The index file's codec: an empty file, appends as AppendIndexEntry leaves
// them (the 4-byte header's record filled by the first), and reading back
// only what LastRecord counts, as far as the file goes.
TEST(IndexFile, AppendsAndReadsAsTheFileLaysThemOut) {
  IndexFile file;
  EXPECT_EQ(file.bytes(), Bytes(std::string("\x01\x00  ", 4)));
  EXPECT_EQ(file.LastRecord(), 1);
  EXPECT_EQ(file.LastEntry(), 1);
  EXPECT_EQ(file.Append(7, "150390"), 2);
  EXPECT_EQ(file.Append(3, "010390"), 3);
  EXPECT_EQ(file.bytes(), Bytes(std::string("\x03\x00  010390\x07\x00  150390\x03\x00  010390", 30)));
  file.SetHeaderDate("311299");
  EXPECT_EQ(file.Entry(2), (IndexEntry{7, "150390"}));
  EXPECT_EQ(file.Entry(4), (IndexEntry{0, std::string(6, '\0')}));  // past the end: zero bytes

  // A header that counts more entries than the file holds, the last one cut
  // short; and one that counts fewer than there are.
  const IndexFile cut(Bytes(std::string("\x05\x00  311299\x07\x00  150390\x03\x00  01", 26)));
  EXPECT_EQ(cut.LastRecord(), 5);
  EXPECT_EQ(cut.Records(), 3);
  EXPECT_EQ(cut.LastEntry(), 3);
  EXPECT_TRUE(cut.LastEntryCutShort());
  EXPECT_EQ(cut.Entry(3), (IndexEntry{3, std::string("01\0\0\0\0", 6)}));
  IndexRecordBytes spare{};
  EXPECT_EQ(cut.EntryAt(2, spare).TransactionNo(), 7);
  EXPECT_EQ(cut.EntryAt(2, spare).Date(), "150390");
  EXPECT_EQ(cut.EntryAt(3, spare).Date(), std::string_view("01\0\0\0\0", 6));
  EXPECT_EQ(cut.EntryAt(9, spare).TransactionNo(), 0);
  EXPECT_EQ(cut.EntryAt(0, spare).Date(), std::string_view("\0\0\0\0\0\0", 6));
  // A negative TransactionNo reads as the int16 it is.
  EXPECT_EQ(IndexFile(Bytes(std::string("\x02\x00  010190\xff\xff  010190", 20))).EntryAt(2, spare).TransactionNo(), -1);

  TestMachine tm;
  tm.WriteFile("bank1.IND", std::string("\x02\x00  150390\x07\x00  150390stale entry behind", 38));
  EXPECT_EQ(IndexFile::Read(tm.files(), "bank1.IND").bytes(), Bytes(std::string("\x02\x00  150390\x07\x00  150390", 20)));
  tm.WriteFile("bank2.IND", std::string(""));
  EXPECT_EQ(IndexFile::Read(tm.files(), "bank2.IND").LastRecord(), 0);
  // A header that counts every record a record number reaches, in a file
  // that is only as long as its header: nothing is read past the end.
  tm.WriteFile("bank3.IND", std::string("\xff\x7f  ", 4));
  EXPECT_EQ(IndexFile::Read(tm.files(), "bank3.IND").bytes().size(), 4u);
}

ino_t Inode(const TestMachine& tm, const std::string& name) {
  struct stat st {};
  return ::lstat(tm.Path(name).c_str(), &st) == 0 ? st.st_ino : 0;
}

// What PutIndexFiles leaves is what deleting every ".ind" file and creating
// the 44 gives, whatever stood there; a file that already holds its bytes
// is left alone, one of one name is written where it is (cut to the length
// of its bytes when it was longer), and what another name shares (a hard link, as a snapshot keeps) or
// a planted symbolic link is never written through.
TEST(PutIndexFiles, LeavesWhatCreatingTheSetGivesAndWritesInPlaceWhereItCan) {
  TestMachine tm;
  const auto bytes_of = [](IndexKind kind, int n) {
    IndexFile file;
    if (kind == IndexKind::kAccount && n <= 5)
      for (int e = 0; e < n; ++e) file.Append(2 + e, "010390");
    return std::move(file).Release();
  };
  const auto wanted = [&](const std::string& name) {
    for (int n = 1; n <= kAccountIndexes; ++n)
      if (name == AccountIndexName(n)) return bytes_of(IndexKind::kAccount, n);
    return bytes_of(IndexKind::kCategory, 1);
  };
  tm.WriteFile("bank1.IND", wanted("bank1.IND"));                   // already right
  tm.WriteFile("bank2.IND", std::string("short"));                   // shorter: in place
  tm.WriteFile("bank3.IND", std::string(200, 'x'));                  // longer: in place, cut
  tm.WriteFile("bank4.IND", std::string("shared"));                  // a second name: made new
  ASSERT_EQ(::link(tm.Path("bank4.IND").c_str(), tm.Path("kept").c_str()), 0);
  tm.WriteFile("elsewhere", std::string("not an index"));
  ASSERT_EQ(::symlink(tm.Path("elsewhere").c_str(), tm.Path("bank5.IND").c_str()), 0);  // a link: made new
  tm.WriteFile("BANK6.IND", std::string("another spelling"));
  tm.WriteFile("notes.ind", std::string("no index file of the set"));
  tm.WriteFile("typ1.IND", std::string("the spelling appends use"));
  ASSERT_EQ(::chmod(tm.Path("bank2.IND").c_str(), 0640), 0);
  ASSERT_EQ(::chmod(tm.Path("bank3.IND").c_str(), 0604), 0);
  BeginIndexSet(tm.files());
  EXPECT_TRUE(tm.FileExists("dumy.ind"));
  const ino_t right = Inode(tm, "bank1.IND"), shorter = Inode(tm, "bank2.IND"), longer = Inode(tm, "bank3.IND"),
              shared = Inode(tm, "bank4.IND");

  PutIndexFiles(tm.files(), bytes_of);

  std::vector<std::string> names = tm.files().ListFiles(".");
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = {"elsewhere", "kept"};
  for (int n = 1; n <= kAccountIndexes; ++n) expected.push_back(AccountIndexName(n));
  for (int n = 1; n <= kCategoryIndexes; ++n) expected.push_back(CategoryIndexName(n));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  for (const std::string& name : expected)
    if (name.ends_with(".IND")) {
      EXPECT_EQ(tm.ReadFile(name), wanted(name)) << name;
    }
  EXPECT_EQ(Inode(tm, "bank1.IND"), right);
  EXPECT_EQ(Inode(tm, "bank2.IND"), shorter);
  EXPECT_EQ(Inode(tm, "bank3.IND"), longer);
  EXPECT_NE(Inode(tm, "bank4.IND"), shared);
  EXPECT_EQ(tm.ReadText("kept"), "shared");
  EXPECT_EQ(tm.ReadText("elsewhere"), "not an index");
  EXPECT_FALSE(tm.files().IsLink("bank5.IND"));
  // The identity of the file each one replaces.
  EXPECT_EQ(tm.files().Facts("bank2.IND", false).mode, 0640u);
  EXPECT_EQ(tm.files().Facts("bank3.IND", false).mode, 0604u);
}

// A file system that counts the opens for reading, by name.
class CountedReads : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  std::unique_ptr<File> Open(const std::string& name, OpenMode mode) override {
    if (mode == OpenMode::kReadOnly) ++reads[name];
    return ForwardingFileSystem::Open(name, mode);
  }
  std::map<std::string, int> reads;
};

// A file a snapshot's hard link shares: what the snapshot kept of it (its
// length and checksum) spares reading it when they say it differs from its
// new bytes, and only then. A match is read to be sure, so a kept entry
// that says more than the file holds never leaves a wrong file; an entry
// that no longer fits the file costs a rewrite, never a wrong file.
TEST(PutIndexFiles, WhatTheSnapshotKeptSparesReadingASharedFileThatDiffers) {
  TestMachine tm;
  const auto bytes_of = [](IndexKind kind, int n) {
    IndexFile file;
    if (kind == IndexKind::kAccount && n <= 3)
      for (int e = 0; e < 2; ++e) file.Append(2 + e, n == 2 ? "020390" : "010390");
    return std::move(file).Release();
  };
  const std::vector<std::uint8_t> one = bytes_of(IndexKind::kAccount, 1), two = bytes_of(IndexKind::kAccount, 2),
                                  three = bytes_of(IndexKind::kAccount, 3);
  tm.WriteFile("bank1.IND", one);  // holds its bytes, as kept
  tm.WriteFile("bank2.IND", one);  // differs (same length), but kept says it holds its bytes
  tm.WriteFile("bank3.IND", three);  // holds its bytes, but kept says otherwise
  tm.WriteFile("bank4.IND", one);  // differs, and kept says so
  ASSERT_EQ(::mkdir(tm.Path("kept").c_str(), 0700), 0);
  for (const char* name : {"bank1.IND", "bank2.IND", "bank3.IND", "bank4.IND"})
    ASSERT_EQ(::link(tm.Path(name).c_str(), tm.Path(std::string("kept/") + name).c_str()), 0);
  const std::vector<Snapshot::Kept> kept = {{"bank1.IND", one.size(), ContentChecksum(one)},
                                            {"bank2.IND", two.size(), ContentChecksum(two)},
                                            {"bank3.IND", three.size(), ContentChecksum(three) ^ 1},
                                            {"bank4.IND", one.size(), ContentChecksum(one)}};
  const ino_t first = Inode(tm, "bank1.IND"), second = Inode(tm, "bank2.IND"), third = Inode(tm, "bank3.IND");
  CountedReads counted(tm.files());
  PutIndexFiles(counted, bytes_of, kept);

  EXPECT_EQ(Inode(tm, "bank1.IND"), first);
  EXPECT_EQ(counted.reads["bank1.IND"], 1);
  EXPECT_NE(Inode(tm, "bank2.IND"), second);
  EXPECT_EQ(counted.reads["bank2.IND"], 1);
  EXPECT_NE(Inode(tm, "bank3.IND"), third);
  EXPECT_EQ(counted.reads["bank3.IND"], 0);
  EXPECT_EQ(counted.reads["bank4.IND"], 0);
  EXPECT_EQ(tm.ReadFile("bank1.IND"), one);
  EXPECT_EQ(tm.ReadFile("bank2.IND"), two);
  EXPECT_EQ(tm.ReadFile("bank3.IND"), three);
  EXPECT_EQ(tm.ReadFile("bank4.IND"), bytes_of(IndexKind::kAccount, 4));
  // What the snapshot's links hold is untouched.
  EXPECT_EQ(tm.ReadFile("kept/bank2.IND"), one);
  EXPECT_EQ(tm.ReadFile("kept/bank4.IND"), one);
}

// A look made before another user swapped the names: every index file is
// reported as a regular file of one name.
class StaleLook : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  FileFacts Facts(const std::string& name, bool follow) override {
    FileFacts facts = ForwardingFileSystem::Facts(name, follow);
    facts.kind = FileFacts::Kind::kRegular;
    facts.links = 1;
    return facts;
  }
};

// A link or a second name that takes an index file's place after the look
// is never written through: the file is made anew, and what the link leads
// to and what the second name holds stay as they were.
TEST(PutIndexFiles, ANameChangedSinceTheLookIsNeverWrittenThrough) {
  TestMachine tm;
  const auto bytes_of = [](IndexKind kind, int n) {
    IndexFile file;
    if (kind == IndexKind::kAccount && n <= 2) file.Append(2, "010390");
    return std::move(file).Release();
  };
  tm.WriteFile("theirs.txt", "not an index");
  ASSERT_EQ(::symlink("theirs.txt", tm.Path("bank1.IND").c_str()), 0);
  tm.WriteFile("bank2.IND", "kept by a snapshot");
  ASSERT_EQ(::mkdir(tm.Path("kept").c_str(), 0700), 0);
  ASSERT_EQ(::link(tm.Path("bank2.IND").c_str(), tm.Path("kept/bank2.IND").c_str()), 0);
  StaleLook stale(tm.files());
  PutIndexFiles(stale, bytes_of);

  EXPECT_FALSE(tm.files().IsLink("bank1.IND"));
  EXPECT_EQ(tm.ReadFile("bank1.IND"), bytes_of(IndexKind::kAccount, 1));
  EXPECT_EQ(tm.ReadFile("bank2.IND"), bytes_of(IndexKind::kAccount, 2));
  EXPECT_EQ(tm.ReadText("theirs.txt"), "not an index");
  EXPECT_EQ(tm.ReadText("kept/bank2.IND"), "kept by a snapshot");
}

TEST(BuildIndexSet, LeftOutNote) {
  EXPECT_EQ(LeftOutNote(0), "");
  EXPECT_EQ(LeftOutNote(1), "1 transaction left out of the indexes");
  EXPECT_EQ(LeftOutNote(32766), "32766 transactions left out of the indexes");
}

}  // namespace
}  // namespace talmero
