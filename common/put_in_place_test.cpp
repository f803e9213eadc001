#include "common/put_in_place.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "common/commit_record.h"
#include "platform/error.h"
#include "platform/testing/ordinary_user.h"
#include "platform/testing/test_machine.h"

namespace talmero {
namespace {

using testing::Bytes;
using testing::Fault;
using testing::TestMachine;

struct stat StatOf(const std::string& path, bool follow = true) {
  struct stat st {};
  EXPECT_EQ(follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st), 0) << path;
  return st;
}

unsigned ModeOf(const std::string& path) { return StatOf(path).st_mode & 07777; }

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

}  // namespace
}  // namespace talmero
