// Commit records that arrive with a set of accounts, tried as an attacker
// would on the real file system: a record no program of ours wrote is
// neither completed nor discarded (every file stays as it is, the program
// says why and check names it), and a record of ours is completed even when
// another user left it, with the files' owners kept. Two users need two
// uids, so the tests that set owners run where the suite runs, as root.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "common/commit_record.h"
#include "platform/testing/ordinary_user.h"
#include "tests/reliability/reliability.h"

namespace talmero::reliability {
namespace {

namespace fs = std::filesystem;
using testing::TestMachine;

constexpr unsigned kOwner = 12345;   // owns the set of accounts
constexpr unsigned kMember = 12346;  // another member of its group
constexpr unsigned kGroup = 12400;

std::string Text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const fs::path& path, const std::string& text, unsigned mode, unsigned owner, unsigned group) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  ASSERT_EQ(::lchown(path.c_str(), owner, group), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

void Own(const fs::path& path, unsigned owner, unsigned group) {
  ASSERT_EQ(::lchown(path.c_str(), owner, group), 0) << path;
}

std::string Hex(std::uint64_t value) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = kDigits[value & 15];
  return text;
}

// Every entry of a directory as lstat and the bytes (or the link) show it.
using Entries = std::map<std::string, std::string>;
Entries EntriesOf(const fs::path& directory) {
  Entries entries;
  for (const auto& entry : fs::directory_iterator(directory)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid);
    what += S_ISLNK(st.st_mode) ? " -> " + fs::read_symlink(entry.path()).string()
                                : (S_ISREG(st.st_mode) ? " " + Hex(ContentChecksum(testing::Bytes(Text(entry.path())))) : "");
    entries[entry.path().filename().string()] = what;
  }
  return entries;
}

// A line of a record: the temporary holds content.
std::string Line(const std::string& temporary, const std::string& target, const std::string& content) {
  return temporary + " " + target + " " + std::to_string(content.size()) + " " +
         Hex(ContentChecksum(testing::Bytes(content))) + "\n";
}

const std::string kFirst = "talmero commit record 1\n";

// Runs rebuild (answered with Esc, had it got to its question) as the user
// given (0: this process); its status, and whether its errors hold every
// one of the texts.
struct Outcome {
  int status;
  bool said;
};
Outcome RebuildAs(TestMachine& tm, unsigned uid, const std::vector<unsigned>& groups,
              const std::vector<std::string>& texts) {
  auto work = [&]() -> int {
    tm.keys().Type("\x1b");
    int status = -1;
    try {
      status = UtilityNamed("rebuild").run(tm.machine());
    } catch (const HarnessError&) {
      status = 9;
    }
    bool said = true;
    for (const std::string& text : texts) said = said && tm.errors().find(text) != std::string::npos;
    if (!said) ADD_FAILURE() << tm.errors();
    return status * 2 + (said ? 1 : 0);
  };
  const int result = uid == 0 ? work() : testing::AsUser(uid, uid == kOwner || uid == kMember ? uid : kGroup, groups, work);
  return {result / 2, result % 2 == 1};
}

// The paths of one attack's machine.
struct Scene {
  TestMachine& tm;
  fs::path accounts, priv;
};

TEST(CommitTrust, ARecordNotOursIsNeitherCompletedNorDiscarded) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give files to two other users";
  const struct {
    const char* name;
    std::function<void(Scene&)> plant;
    unsigned runner;  // 0: root
    std::vector<std::string> said;
  } attacks[] = {
      {"a planted record without its end line, rebuild answered Esc (it names accs.dta as a temporary)",
       [](Scene& s) { Write(s.accounts / kCommitRecordFile, kFirst + "accs.dta bals.dta 5 0000000000000000\n", 0644, 0, 0); },
       0, {"as the temporary of bals.dta"}},
      {"root in another user's set: a link into a 700 directory and a record cut short",
       [](Scene& s) {
         fs::remove(s.accounts / "accs.dta");
         fs::create_symlink(s.priv / "ledger", s.accounts / "accs.dta");
         Write(s.accounts / kCommitRecordFile, kFirst + Line("accs2.dta", "accs.dta", "x"), 0644, kOwner, kOwner);
       },
       0, {"belongs to root"}},
      {"root in another user's set: a record with a correct checksum renames beside the link's target",
       [](Scene& s) {
         fs::remove(s.accounts / "accs.dta");
         fs::create_symlink(s.priv / "ledger", s.accounts / "accs.dta");
         Write(s.accounts / kCommitRecordFile,
               kFirst + Line("accs2.dta", "accs.dta", Text(s.priv / "accs2.dta")) + "end 1\n", 0644, kOwner, kOwner);
       },
       0, {"belongs to root"}},
      {"a shared sticky directory: another member's record names the owner's accs.dta",
       [](Scene& s) {
         ASSERT_EQ(::chmod(s.accounts.c_str(), 01777), 0);
         Own(s.accounts, 0, kGroup);
         Write(s.accounts / kCommitRecordFile, kFirst + "accs.dta bals.dta 5 0000000000000000\n", 0644, kMember,
               kGroup);
       },
       kOwner, {"belongs to user 12346"}},
      {"the record is a symbolic link to a record elsewhere",
       [](Scene& s) {
         Write(s.priv / "record", kFirst + Line("accs2.dta", "accs.dta", "x") + "end 1\n", 0644, 0, 0);
         fs::create_symlink(s.priv / "record", s.accounts / kCommitRecordFile);
       },
       0, {"symbolic link"}},
      {"a temporary that is a link to a file outside, with its checksum",
       [](Scene& s) {
         fs::create_symlink(s.priv / "ledger", s.accounts / "accs2.dta");
         Write(s.accounts / kCommitRecordFile, kFirst + Line("accs2.dta", "accs.dta", Text(s.priv / "ledger")) + "end 1\n",
               0644, 0, 0);
       },
       0, {"not a regular file"}},
  };
  for (const auto& attack : attacks) {
    SCOPED_TRACE(attack.name);
    TestMachine tm;
    PrepareCopy(tm);
    Scene scene{tm, tm.accounts(), fs::path(tm.root()) / "private"};
    ASSERT_EQ(::chmod(tm.root().c_str(), 0755), 0);
    // The set belongs to its owner; root keeps a private directory beside it.
    Own(tm.accounts(), kOwner, kOwner);
    for (const auto& [file, bytes] : DemoFiles()) Own(tm.Path(file), kOwner, kOwner);
    fs::create_directory(scene.priv);
    ASSERT_EQ(::chmod(scene.priv.c_str(), 0700), 0);
    Write(scene.priv / "ledger", "root's own ledger", 0600, 0, 0);
    Write(scene.priv / "accs2.dta", "another file of root's", 0600, 0, 0);
    attack.plant(scene);
    const Entries before = EntriesOf(tm.accounts()), private_before = EntriesOf(scene.priv);

    std::vector<std::string> said = attack.said;
    said.push_back("talmero.commit");
    const Outcome run = RebuildAs(tm, attack.runner, {}, said);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.said);
    EXPECT_EQ(EntriesOf(tm.accounts()), before);
    EXPECT_EQ(EntriesOf(scene.priv), private_before);

    // check names it, under data-files, as nothing a utility repairs.
    tm.files().ChangeDirectory(tm.accounts());
    const CheckReport report = CheckAccounts(tm.files());
    ASSERT_FALSE(report.failures.empty());
    const std::string line = FormatFailure(report.failures.front());
    EXPECT_EQ(line.rfind("data-files: talmero.commit is no commit record", 0), 0u) << line;
    EXPECT_NE(line.find("No utility repairs it: look at talmero.commit"), std::string::npos) << line;
  }
}

// Records a program of ours leaves are completed by whoever may: root for the
// directory's owner, the owner after root, and root after a member of the
// group whose temporaries could not take the files' owner, which it gives
// them, so every file keeps its owner.
TEST(CommitTrust, ARecordOfOursIsCompletedWithTheFilesOwnersKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give files to two other users";
  const std::string new_year = "1999/2000";
  const struct {
    const char* name;
    unsigned directory_owner, file_owner, record_owner, temporary_owner;
    unsigned runner;
  } cases[] = {
      {"root completes the record of the directory's owner", kOwner, kOwner, kOwner, kOwner, 0},
      {"the owner completes a record root left", kOwner, kOwner, 0, kOwner, kOwner},
      {"root completes the record of the directory's owner for a member's files", kMember, kOwner, kMember, kMember, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestMachine tm;
    PrepareCopy(tm);
    ASSERT_EQ(::chmod(tm.root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(tm.accounts().c_str(), 01775), 0);
    Own(tm.accounts(), c.directory_owner, kGroup);
    for (const auto& [file, bytes] : DemoFiles()) {
      Own(tm.Path(file), c.file_owner, kGroup);
      ASSERT_EQ(::chmod(tm.Path(file).c_str(), 0664), 0);
    }
    std::string year = Text(tm.Path("YEAR.dta"));
    year.replace(0, new_year.size(), new_year);
    Write(tm.Path("YEAR.dta.new"), year, 0664, c.temporary_owner, kGroup);
    Write(tm.Path(kCommitRecordFile), kFirst + Line("YEAR.dta.new", "YEAR.dta", year) + "end 1\n", 0664,
          c.record_owner, kGroup);

    const Outcome run = RebuildAs(tm, c.runner, {kGroup}, {});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Text(tm.Path("YEAR.dta")), year);
    EXPECT_FALSE(fs::exists(tm.Path(kCommitRecordFile)));
    EXPECT_FALSE(fs::exists(tm.Path("YEAR.dta.new")));
    struct stat st {};
    ASSERT_EQ(::stat(tm.Path("YEAR.dta").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.file_owner);
    EXPECT_EQ(st.st_gid, kGroup);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
  }
}

// A shared group directory (1775) of 664 files: a member who does not own
// the files finds out at the start that the renames would be refused, and
// says so before anything is written; the owner's programs then run as
// ever (nothing was left behind to jam them). A record the owner left there
// is not one the member may complete: the member is told who can.
TEST(CommitTrust, ASharedStickyDirectoryRefusesBeforeWriting) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give files to two other users";
  for (const std::string name : {"amend", "recount", "rebuild", "reorder"}) {
    SCOPED_TRACE(name);
    TestMachine tm;
    PrepareCopy(tm);
    ASSERT_EQ(::chmod(tm.root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(tm.accounts().c_str(), 01775), 0);
    Own(tm.accounts(), 0, kGroup);
    for (const auto& [file, bytes] : DemoFiles()) {
      Own(tm.Path(file), kOwner, kGroup);
      ASSERT_EQ(::chmod(tm.Path(file).c_str(), 0664), 0);
    }
    const Entries before = EntriesOf(tm.accounts());
    const Utility& utility = UtilityNamed(name);
    auto run = [&](bool expect_refusal) {
      return [&, expect_refusal]() -> int {
        utility.main_path(tm.keys());
        int status = -1;
        try {
          status = utility.run(tm.machine());
        } catch (const HarnessError&) {
          return 99;
        }
        if (expect_refusal && tm.errors().find("is sticky") == std::string::npos) return 98;
        if (expect_refusal && tm.errors().find("Nothing was written") == std::string::npos) return 97;
        return status;
      };
    };
    EXPECT_EQ(testing::AsUser(kMember, kMember, {kGroup}, run(true)), 1);
    EXPECT_EQ(EntriesOf(tm.accounts()), before);
    EXPECT_EQ(testing::AsUser(kOwner, kOwner, {kGroup}, run(false)), 0);
    EXPECT_FALSE(fs::exists(tm.Path(kCommitRecordFile)));
  }

  // The owner's record, left in the shared directory: the member may not
  // move the owner's temporaries, and is told so.
  TestMachine tm;
  PrepareCopy(tm);
  ASSERT_EQ(::chmod(tm.root().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(tm.accounts().c_str(), 01775), 0);
  Own(tm.accounts(), kOwner, kGroup);
  for (const auto& [file, bytes] : DemoFiles()) {
    Own(tm.Path(file), kOwner, kGroup);
    ASSERT_EQ(::chmod(tm.Path(file).c_str(), 0664), 0);
  }
  const std::string year = "1999/2000" + Text(tm.Path("YEAR.dta")).substr(9);
  Write(tm.Path("YEAR.dta.new"), year, 0664, kOwner, kGroup);
  Write(tm.Path(kCommitRecordFile), kFirst + Line("YEAR.dta.new", "YEAR.dta", year) + "end 1\n", 0664, kOwner, kGroup);
  const Entries before = EntriesOf(tm.accounts());
  const Outcome run = RebuildAs(tm, kMember, {kGroup}, {"this user cannot act on it here", "user 12345, who wrote it, can"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(EntriesOf(tm.accounts()), before);
}

}  // namespace
}  // namespace talmero::reliability
