// The utilities on a real file system that someone else shares: files of
// other users and modes, data files kept elsewhere behind links, links
// planted where the programs make their new files, FIFOs, devices and
// directories in a data file's place, sparse files of gigabytes, files the
// user may not write. Nothing blocks, nothing is written through a link of
// someone else, a file keeps who it belongs to, and a refusal is the error
// report with the files as they were.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/error.h"
#include "platform/testing/ordinary_user.h"
#include "common/snapshots.h"
#include "tests/reliability/reliability.h"

namespace talmero::reliability {
namespace {

using testing::TestMachine;

// Runs the utility's main path; status 1 is the error report, -1 a stop at
// a message the main path has no key for.
int RunMainPath(const Utility& utility, TestMachine& tm) {
  utility.main_path(tm.keys());
  try {
    return utility.run(tm.machine());
  } catch (const HarnessError&) {
    return -1;
  }
}

bool Reported(TestMachine& tm, const std::string& reason) {
  const std::string errors = tm.errors();
  return errors.find("the program stopped because of this failure") != std::string::npos &&
         errors.find(reason) != std::string::npos;
}

struct stat LstatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

bool Absent(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0;
}

class HostileFilesTest : public ::testing::TestWithParam<std::string> {};

// A FIFO, a directory or a link to a device in the place of each file of the
// set in turn: the program ends (a FIFO never makes it wait), with the error
// report at worst, and leaves what it has no business with.
TEST_P(HostileFilesTest, NoRegularFileInADataFilesPlaceIsRefusedWithoutBlocking) {
  const Utility& utility = UtilityNamed(GetParam());
  const struct {
    const char* what;
    std::function<int(const std::string&)> make;
  } kinds[] = {
      {"FIFO", [](const std::string& path) { return ::mkfifo(path.c_str(), 0666); }},
      {"directory", [](const std::string& path) { return ::mkdir(path.c_str(), 0777); }},
      {"link to /dev/null", [](const std::string& path) { return ::symlink("/dev/null", path.c_str()); }},
  };
  ::alarm(240);  // a program that waits on a FIFO ends the test binary
  int tried = 0, reported = 0, completed = 0, waiting = 0, other = 0;
  for (const auto& [name, bytes] : DemoFiles()) {
    for (const auto& kind : kinds) {
      SCOPED_TRACE(name + " as a " + kind.what);
      TestMachine tm;
      PrepareCopy(tm);
      ASSERT_EQ(::unlink(tm.Path(name).c_str()), 0);
      ASSERT_EQ(kind.make(tm.Path(name)), 0);
      const Files before = FilesIn(tm.accounts());
      const int status = RunMainPath(utility, tm);
      ++tried;
      (status == 1 ? reported : status == 0 ? completed : status == -1 ? waiting : other) += 1;
      EXPECT_EQ(tm.errors().find("internal error"), std::string::npos) << tm.errors();
      if (status == 1) {
        EXPECT_TRUE(Reported(tm, "")) << tm.errors();
      }
      tm.files().ChangeDirectory(tm.accounts());
      EXPECT_TRUE(OnlyAllowedChanges(utility, before, FilesIn(tm.accounts())));
      struct stat st {};
      ASSERT_EQ(::stat("/dev/null", &st), 0);
      EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
  }
  ::alarm(0);
  ReportFigure("hostile files " + utility.name,
               std::to_string(tried) + " runs with a FIFO, a directory or a link to /dev/null in a data file's place: " +
                   std::to_string(reported) + " ended with the error report, " + std::to_string(completed) +
                   " completed, " + std::to_string(waiting) + " stopped at a message" +
                   (other > 0 ? ", " + std::to_string(other) + " ended with another status" : "") + "; none waited",
               !HasFailure());
}

INSTANTIATE_TEST_SUITE_P(Utilities, HostileFilesTest,
                         ::testing::ValuesIn([] {
                           std::vector<std::string> names;
                           for (const Utility& u : Utilities()) names.push_back(u.name);
                           return names;
                         }()),
                         [](const auto& param) { return param.param; });

// The most memory a process held so far, in bytes.
std::int64_t PeakMemory() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::int64_t>(usage.ru_maxrss) * 1024;
}

// Runs work in a child; 4 when it took more than limit bytes of memory
// beyond what the child started with (a reader that allocates by the file's
// size).
int WithLittleMemory(const std::function<int()>& work, std::int64_t limit = std::int64_t{256} << 20) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(60);
    const std::int64_t before = PeakMemory();
    int result = 124;
    try {
      result = work();
    } catch (...) {
      result = 123;
    }
    ::_exit(PeakMemory() - before > limit ? 4 : result);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A sparse file of 3 GB in a data file's place whose records the program
// must follow to its end is refused as a file longer than record numbers
// reach, at once and without reading it into memory.
TEST(HostileFilesTest, ASparseFileOfGigabytesIsRefusedWithoutBeingRead) {
  const struct {
    const char* utility;
    const char* file;
  } cases[] = {{"reorder", "accs.dta"}, {"plotter", "assets.dat"}};
  constexpr std::int64_t kSize = std::int64_t{3} << 30;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.utility) + " on " + c.file);
    TestMachine tm;
    PrepareCopy(tm);
    ASSERT_EQ(::truncate(tm.Path(c.file).c_str(), kSize), 0);
    const Utility& utility = UtilityNamed(c.utility);
    const int result = WithLittleMemory([&] {
      const int status = RunMainPath(utility, tm);
      if (tm.errors().find("internal error") != std::string::npos) return 3;
      return status == 1 && Reported(tm, "the file holds more than 32767 records") ? 0 : 2;
    });
    EXPECT_EQ(result, 0) << "2: not refused, 3: internal error, 4: read into memory";
    EXPECT_EQ(LstatOf(tm.Path(c.file)).st_size, kSize);
  }
}

// A file longer than the records its program reads is no reason to stop:
// those records are read, changed and written back, and everything behind
// them (here a sparse tail well beyond the 64 MB a program once held in
// memory at most, with a few bytes set in it) is kept byte for byte, without
// being read into memory, and stays sparse. The records in front come out as
// they do from the file without the tail.
TEST(HostileFilesTest, ALongFileIsRewrittenWithItsTailKeptAndNotHeld) {
  const struct {
    const char* utility;
    const char* file;
  } cases[] = {{"recount", "bals.dta"}, {"amend", "bals.dta"}, {"reorder", "chqnos.dta"}};
  constexpr std::int64_t kSize = (std::int64_t{100} << 20) + 3;
  // Damage that makes recount rewrite bals.dta (a category total wrong), and
  // a deleted transaction, so that reorder re-addresses the cheques.
  const auto prepare = [](TestMachine& tm) {
    PrepareCopy(tm);
    std::vector<std::uint8_t> bals = tm.ReadFile("bals.dta");
    bals[14 * 10] ^= 0x55;
    tm.WriteFile("bals.dta", bals);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.utility) + " on " + c.file);
    const Utility& utility = UtilityNamed(c.utility);
    TestMachine reference;
    prepare(reference);
    ASSERT_EQ(RunMainPath(utility, reference), 0) << reference.errors();
    const std::vector<std::uint8_t> head = reference.ReadFile(c.file);

    TestMachine tm;
    prepare(tm);
    const std::int64_t short_size = LstatOf(tm.Path(c.file)).st_size;
    ASSERT_EQ(::truncate(tm.Path(c.file).c_str(), kSize), 0);
    const std::vector<std::pair<std::int64_t, std::uint8_t>> marks = {
        {short_size, 0x11}, {std::int64_t{64} << 20, 0x22}, {(std::int64_t{64} << 20) + 1048575, 0x33}, {kSize - 1, 0x44}};
    {
      const int fd = ::open(tm.Path(c.file).c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      for (const auto& [at, byte] : marks) ASSERT_EQ(::pwrite(fd, &byte, 1, at), 1);
      ::close(fd);
    }
    const std::int64_t allocated = LstatOf(tm.Path(c.file)).st_blocks;
    const int result = WithLittleMemory(
        [&] {
          const int status = RunMainPath(utility, tm);
          return status == 0 ? 0 : tm.errors().find("internal error") != std::string::npos ? 3 : 2;
        },
        std::int64_t{48} << 20);
    EXPECT_EQ(result, 0) << "2: stopped, 3: internal error, 4: the tail held in memory";

    const struct stat after = LstatOf(tm.Path(c.file));
    ASSERT_EQ(after.st_size, kSize);
    EXPECT_LE(after.st_blocks, allocated + 2048) << "the holes were filled in";
    const int fd = ::open(tm.Path(c.file).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::vector<std::uint8_t> front(static_cast<std::size_t>(short_size));
    ASSERT_EQ(::pread(fd, front.data(), front.size(), 0), short_size);
    EXPECT_EQ(front, head) << "the records in front differ from a run on the file without its tail";
    std::vector<std::uint8_t> piece(1 << 20);
    std::int64_t wrong = 0;
    for (std::int64_t at = short_size; at < kSize;) {
      const ssize_t got = ::pread(fd, piece.data(), piece.size(), at);
      ASSERT_GT(got, 0);
      for (ssize_t i = 0; i < got; ++i) {
        std::uint8_t expected = 0;
        for (const auto& [mark, byte] : marks)
          if (mark == at + i) expected = byte;
        wrong += piece[static_cast<std::size_t>(i)] != expected;
      }
      at += got;
    }
    ::close(fd);
    EXPECT_EQ(wrong, 0) << "bytes of the tail changed";
  }
}

// Every file a utility writes keeps its permission bits, owner and group,
// and a file it makes new (the index files) takes those of the set.
TEST(HostileFilesTest, TheFilesOfASetKeepWhoTheyBelongTo) {
  const bool root = ::geteuid() == 0;
  const unsigned owner = root ? testing::NobodyUid() : ::geteuid();
  const unsigned group = root ? testing::NogroupGid() : ::getegid();
  for (const char* name : {"yearstart", "amend", "recount", "rebuild", "reorder"}) {
    SCOPED_TRACE(name);
    TestMachine tm;
    PrepareCopy(tm);
    for (const auto& [file, bytes] : DemoFiles()) {
      ASSERT_EQ(::chmod(tm.Path(file).c_str(), 0640), 0);
      if (root) {
        ASSERT_EQ(::chown(tm.Path(file).c_str(), owner, group), 0);
      }
    }
    ASSERT_EQ(RunMainPath(UtilityNamed(name), tm), 0) << tm.errors();
    // The files the run kept in its snapshot too; the snapshot's folders are
    // made as the accounts directory is.
    const struct stat set = LstatOf(tm.accounts());
    int kept = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tm.accounts())) {
      const struct stat st = LstatOf(entry.path());
      if (S_ISDIR(st.st_mode)) {
        EXPECT_EQ(st.st_mode & 07777, set.st_mode & 07777) << entry.path();
        EXPECT_EQ(st.st_uid, set.st_uid) << entry.path();
        continue;
      }
      kept += entry.path().parent_path() != tm.accounts() && entry.path().filename() != kSnapshotManifest;
      EXPECT_EQ(st.st_mode & 07777, 0640u) << entry.path();
      EXPECT_EQ(st.st_uid, owner) << entry.path();
      EXPECT_EQ(st.st_gid, group) << entry.path();
    }
    EXPECT_GT(kept, 0) << "no file kept in a snapshot";
  }
}

// A file the user may not write is refused with the error report, also where
// the directory is writable, and every file stays as it was.
TEST(HostileFilesTest, AFileTheUserMayNotWriteIsRefusedAndNothingChanges) {
  const struct {
    const char* utility;
    const char* file;
  } cases[] = {{"yearstart", "YEAR.dta"}, {"amend", "bals.dta"},    {"amend", "YEAR.dta"},
               {"recount", "bals.dta"},   {"recount", "anals.dta"},  {"rebuild", "bank1.IND"}, {"reorder", "accs.dta"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.utility) + " with a read-only " + c.file);
    TestMachine tm;
    PrepareCopy(tm);
    ASSERT_EQ(::chmod(tm.root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(tm.accounts().c_str(), 0777), 0);
    for (const auto& [file, bytes] : DemoFiles()) ASSERT_EQ(::chmod(tm.Path(file).c_str(), 0666), 0);
    ASSERT_EQ(::chmod(tm.Path(c.file).c_str(), 0444), 0);
    const Files before = FilesIn(tm.accounts());
    const Utility& utility = UtilityNamed(c.utility);
    const int result = testing::AsOrdinaryUser([&] {
      const int status = RunMainPath(utility, tm);
      return status == 1 && Reported(tm, "Permission denied") ? 0 : status == 0 ? 1 : 2;
    });
    EXPECT_EQ(result, 0) << "1: completed, 2: another end";
    const Files after = FilesIn(tm.accounts());
    for (const auto& [file, bytes] : before) {
      const auto now = after.find(file);
      EXPECT_TRUE(now != after.end() && now->second == bytes) << file << " changed";
    }
    EXPECT_EQ(LstatOf(tm.Path(c.file)).st_mode & 07777, 0444u);
  }
}

// Links that someone else put where a program makes its new files are never
// written through; a data file that is a link is replaced at its target and
// stays a link.
TEST(HostileFilesTest, LinksArePlacesNotDoors) {
  const struct {
    const char* utility;
    std::vector<const char*> planted;  // each a link to ../victim
  } cases[] = {
      {"reorder", {"accs2.dta", "chqnos2.dta"}},
      {"recount", {"bals.dta.new", "anals.dta.new", "YEAR.dta.new"}},
      {"amend", {"bals.dta.new", "YEAR.dta.new"}},
      {"rebuild", {"bank3.IND"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utility);
    TestMachine tm;
    PrepareCopy(tm);
    tm.WriteFile("../victim", "victim");
    for (const char* name : c.planted) {
      ::unlink(tm.Path(name).c_str());
      ASSERT_EQ(::symlink("../victim", tm.Path(name).c_str()), 0);
    }
    ASSERT_EQ(::symlink("../made", tm.Path("dangle.ind").c_str()), 0);
    const int status = RunMainPath(UtilityNamed(c.utility), tm);
    EXPECT_EQ(status, 0) << tm.errors();
    EXPECT_EQ(tm.ReadText("../victim"), "victim");
    EXPECT_TRUE(Absent(tm.root() + "/made"));
  }

  // bals.dta kept on another disk.
  TestMachine tm;
  PrepareCopy(tm);
  tm.MakeDirectory("../store");
  ASSERT_EQ(::rename(tm.Path("bals.dta").c_str(), (tm.root() + "/store/bals.dta").c_str()), 0);
  ASSERT_EQ(::symlink("../store/bals.dta", tm.Path("bals.dta").c_str()), 0);
  ASSERT_EQ(::chmod((tm.root() + "/store/bals.dta").c_str(), 0600), 0);
  ASSERT_EQ(RunMainPath(UtilityNamed("recount"), tm), 0) << tm.errors();
  EXPECT_TRUE(S_ISLNK(LstatOf(tm.Path("bals.dta")).st_mode));
  EXPECT_EQ(LstatOf(tm.root() + "/store/bals.dta").st_mode & 07777, 0600u);
  EXPECT_TRUE(Absent(tm.root() + "/store/bals.dta.new"));
}

}  // namespace
}  // namespace talmero::reliability
