#include "platform/posix_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/xattr.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>

#include "platform/error.h"
#include "platform/forwarding_files.h"
#include "platform/testing/ordinary_user.h"
#include "platform/testing/test_machine.h"

namespace talmero {
namespace {

namespace fs = std::filesystem;

using testing::Bytes;
using testing::Fault;
using testing::ModeOf;
using testing::StatOf;
using testing::TestMachine;

unsigned NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

TEST(RecordFileTest, ReadsPastTheEndAreZeroFilled) {
  TestMachine tm;
  tm.WriteFile("short.dta", "abcdefghijklm");  // one record of 10 and three bytes of the next
  RecordFile file = tm.files().OpenRecords("short.dta", OpenMode::kReadOnly, 10);
  EXPECT_EQ(file.Read(2), (std::vector<std::uint8_t>{'k', 'l', 'm', 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(file.Read(40), std::vector<std::uint8_t>(10, 0));
  EXPECT_EQ(file.RecordCount(), 2);
}

TEST(RecordFileTest, WritesPastTheEndExtendTheFileWithZeros) {
  TestMachine tm;
  RecordFile file = tm.files().OpenRecords("new.dta", OpenMode::kReadWrite, 4);
  file.Write(3, Bytes("wxyz"));
  file.Close();
  EXPECT_EQ(tm.ReadFile("new.dta"), (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 'w', 'x', 'y', 'z'}));
}

// A file cut to a length keeps what lies before it, and one made longer
// reads as zero bytes behind what it held; the hint that starts the syncs
// changes nothing of the content.
TEST(FileTest, TruncateCutsOrExtendsAndStartSyncChangesNothing) {
  TestMachine tm;
  tm.WriteFile("cut.dta", "abcdefghij");
  auto file = tm.files().Open("cut.dta", OpenMode::kReadWrite);
  file->WriteAt(0, Bytes("AB"));
  file->Truncate(4);
  EXPECT_EQ(file->Size(), 4u);
  file->StartSync();
  file->Sync();
  EXPECT_EQ(tm.ReadText("cut.dta"), "ABcd");
  file->Truncate(6);
  file->Close();
  EXPECT_EQ(tm.ReadFile("cut.dta"), (std::vector<std::uint8_t>{'A', 'B', 'c', 'd', 0, 0}));
}

TEST(RecordFileTest, RecordNumbersBelowOneAreRefused) {
  TestMachine tm;
  RecordFile file = tm.files().OpenRecords("x.dta", OpenMode::kReadWrite, 4);
  EXPECT_THROW(file.Read(0), PlatformError);
  EXPECT_THROW(file.Write(-1, Bytes("ab")), PlatformError);
  EXPECT_THROW(file.Write(1, Bytes("abcde")), PlatformError);  // longer than a record
  file.Close();
  EXPECT_EQ(tm.ReadFile("x.dta").size(), 0u);
}

TEST(FileSystemTest, OpenModes) {
  TestMachine tm;
  try {
    tm.files().Open("absent.dta", OpenMode::kReadOnly);
    FAIL() << "a read-only open of an absent file must fail";
  } catch (const PlatformError& error) {
    EXPECT_EQ(error.file(), "absent.dta");
    EXPECT_STREQ(error.what(), "open for reading \"absent.dta\": No such file or directory");
  }
  tm.files().Open("made.dta", OpenMode::kReadWrite)->Close();
  EXPECT_TRUE(tm.FileExists("made.dta"));
  tm.MakeDirectory("YEAR.dta");
  EXPECT_THROW(tm.files().Open("YEAR.dta", OpenMode::kReadOnly), PlatformError);
  EXPECT_THROW(tm.files().Open("YEAR.dta", OpenMode::kReadWrite), PlatformError);
}

// An open for reading and writing says whether it made the file, as a look
// before it would: made where no regular file of the name was there, not
// where one is in any spelling; a link to nothing or a directory in the
// name's place is refused, nothing made.
TEST(FileSystemTest, AnOpenForWritingSaysWhetherItMadeTheFile) {
  TestMachine tm;
  tm.WriteFile("config.dat", "settings");
  tm.WriteFile("BALS.DTA", "balances");
  ASSERT_EQ(::symlink("../nowhere", tm.Path("accs.dta").c_str()), 0);
  tm.MakeDirectory("YEAR.dta");
  const struct {
    const char* name;
    int made;  // 1 made, 0 opened as it was, -1 refused
  } cases[] = {{"config.dat", 0}, {"bals.dta", 0}, {"anals.dta", 1}, {"accs.dta", -1}, {"YEAR.dta", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The host's own answer, and the one the default finds by looking
    // first (a wrapper that passes nothing on gets the default).
    PosixFileSystem host(tm.accounts(), tm.root());
    ForwardingFileSystem wrapper(host);
    const bool there = host.Exists(c.name);
    for (FileSystem* files : {static_cast<FileSystem*>(&host), static_cast<FileSystem*>(&wrapper)}) {
      try {
        FileSystem::Opened opened = files->OpenOrMake(c.name);
        ASSERT_NE(opened.file, nullptr);
        opened.file->Close();
        EXPECT_EQ(opened.made ? 1 : 0, c.made);
        if (opened.made) {
          ASSERT_EQ(::unlink(tm.Path(c.name).c_str()), 0);  // for the second way
        }
      } catch (const PlatformError&) {
        EXPECT_EQ(c.made, -1);
      }
      EXPECT_EQ(host.Exists(c.name), there);
    }
  }
}

TEST(FileSystemTest, NamesAreFoundWithoutRegardToCaseExactSpellingFirst) {
  TestMachine tm;
  tm.WriteFile("ACCS.DTA", "upper");
  tm.WriteFile("Typ3.IND", "index");
  EXPECT_EQ(ReadWholeFile(tm.files(), "accs.dta"), Bytes("upper"));
  EXPECT_EQ(ReadWholeFile(tm.files(), "typ3.IND"), Bytes("index"));
  tm.WriteFile("accs.dta", "lower");
  EXPECT_EQ(ReadWholeFile(tm.files(), "accs.dta"), Bytes("lower"));
  EXPECT_EQ(ReadWholeFile(tm.files(), "ACCS.DTA"), Bytes("upper"));
  // A new file takes the spelling the program uses.
  tm.files().Open("bank1.IND", OpenMode::kCreate)->Close();
  EXPECT_TRUE(tm.FileExists("bank1.IND"));
}

// Names are found from a listing of the directory read once; what changes
// afterwards, by the file system itself or by another program, is found as
// a fresh read of the directory would find it.
TEST(FileSystemTest, NamesAreFoundAsTheDirectoryIsNowAfterItChanges) {
  TestMachine tm;
  FileSystem& files = tm.files();
  tm.WriteFile("ACCS.DTA", "upper");
  EXPECT_EQ(files.Resolve("accs.dta"), tm.Path("ACCS.DTA"));  // the listing is read here
  // Made by another program afterwards: the exact spelling first.
  tm.WriteFile("accs.dta", "lower");
  EXPECT_EQ(ReadWholeFile(files, "accs.dta"), Bytes("lower"));
  EXPECT_EQ(ReadWholeFile(files, "ACCS.DTA"), Bytes("upper"));
  // Another spelling made by another program, and one it removed.
  tm.WriteFile("Bank1.Ind", "bank");
  EXPECT_EQ(files.Resolve("BANK1.IND"), tm.Path("Bank1.Ind"));
  ASSERT_EQ(::unlink(tm.Path("Bank1.Ind").c_str()), 0);
  ASSERT_EQ(::unlink(tm.Path("accs.dta").c_str()), 0);
  tm.WriteFile("bank1.IND", "again");
  EXPECT_EQ(ReadWholeFile(files, "BANK1.IND"), Bytes("again"));
  // This file system's own renames, removes and creates.
  files.Rename("bank1.IND", "Typ7.ind");
  EXPECT_EQ(files.Resolve("TYP7.IND"), tm.Path("Typ7.ind"));
  EXPECT_FALSE(files.Exists("bank1.ind"));
  files.Remove("TYP7.IND");
  EXPECT_FALSE(files.Exists("typ7.ind"));
  files.Create("Typ7.IND", "")->Close();
  EXPECT_EQ(files.Resolve("typ7.ind"), tm.Path("Typ7.IND"));
  EXPECT_TRUE(tm.FileExists("Typ7.IND"));
  // A directory of the name, made by another program, is found too.
  ASSERT_EQ(::mkdir(tm.Path("Charts").c_str(), 0755), 0);
  EXPECT_TRUE(files.IsDirectory("CHARTS"));
}

// A directory that has stood unchanged for a while is believed as listed
// when a name is not in it, until it changes: a name that another program
// makes then, in any spelling, is found.
TEST(FileSystemTest, ANameMadeInAQuietDirectoryAfterItWasListedIsFound) {
  TestMachine tm;
  tm.WriteFile("accs.dta", "x");
  ::usleep(120'000);  // the directory's time stamps now lie well in the past
  PosixFileSystem files(tm.accounts(), tm.root());
  EXPECT_FALSE(files.Exists("talmero.commit"));  // listed here, and believed
  EXPECT_FALSE(files.Exists("TALMERO.COMMIT"));
  tm.WriteFile("Talmero.Commit", "record");
  EXPECT_EQ(files.Resolve("talmero.commit"), tm.Path("Talmero.Commit"));
  EXPECT_TRUE(files.Exists("TALMERO.COMMIT"));
  ASSERT_EQ(::unlink(tm.Path("Talmero.Commit").c_str()), 0);
  ::usleep(120'000);
  EXPECT_FALSE(files.Exists("talmero.commit"));
  // Renamed in from elsewhere by another program.
  tm.WriteFile("../elsewhere", "moved");
  ::usleep(120'000);
  EXPECT_FALSE(files.Exists("bank7.ind"));
  ASSERT_EQ(::rename((tm.root() + "/elsewhere").c_str(), tm.Path("BANK7.IND").c_str()), 0);
  EXPECT_EQ(ReadWholeFile(files, "bank7.ind"), Bytes("moved"));

  // The regular files listed from the same listing: what other programs
  // make and remove meanwhile is seen, and a link counts by what it leads
  // to now, which can change while the directory itself does not.
  const auto listed = [&files] {
    std::vector<std::string> names = files.ListFiles(".");
    std::sort(names.begin(), names.end());
    return names;
  };
  tm.WriteFile("../target", "t");
  ASSERT_EQ(::symlink("../target", tm.Path("link.ind").c_str()), 0);
  ASSERT_EQ(::mkfifo(tm.Path("fifo.ind").c_str(), 0666), 0);
  tm.MakeDirectory("SUB.IND");
  ::usleep(120'000);
  EXPECT_EQ(listed(), (std::vector<std::string>{"BANK7.IND", "accs.dta", "link.ind"}));
  EXPECT_FALSE(files.Exists("typ1.ind"));  // believed as listed
  ASSERT_EQ(::unlink((tm.root() + "/target").c_str()), 0);
  ASSERT_EQ(::mkdir((tm.root() + "/target").c_str(), 0755), 0);
  EXPECT_EQ(listed(), (std::vector<std::string>{"BANK7.IND", "accs.dta"}));
  tm.WriteFile("Typ1.IND", "new");
  ASSERT_EQ(::unlink(tm.Path("accs.dta").c_str()), 0);
  EXPECT_EQ(listed(), (std::vector<std::string>{"BANK7.IND", "Typ1.IND"}));
  EXPECT_TRUE(files.Exists("typ1.ind"));
  EXPECT_FALSE(files.Exists("accs.dta"));

  // A lock taken after the listing keeps it where the directory has not
  // changed in between, and reads it again where another program changed
  // it.
  for (const bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "changed before the lock" : "quiet until the lock");
    ::usleep(120'000);
    EXPECT_FALSE(files.Exists("bals.dta"));
    if (changed) tm.WriteFile("Bals.Dta", "made before the lock");
    auto lock = files.LockDirectory(".", LockKind::kExclusive);
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(files.Exists("bals.dta"), changed);
    EXPECT_EQ(files.Resolve("typ1.ind"), tm.Path("Typ1.IND"));
    const std::vector<std::string> expected =
        changed ? std::vector<std::string>{"BANK7.IND", "Bals.Dta", "Typ1.IND"}
                : std::vector<std::string>{"BANK7.IND", "Typ1.IND"};
    EXPECT_EQ(listed(), expected);
  }
}

// Under the lock on the directory the names in it, and in the folders below
// it, come from one listing per folder kept up to date with this file
// system's own changes: whatever it made, renamed, linked or removed is
// found afterwards in any spelling, in the folder itself, in one it made
// and in one it renamed. What another program does meanwhile (no program
// of the suite does while the lock is held) is seen with the next lock.
TEST(FileSystemTest, UnderTheLockNamesComeFromOneListingKeptWithOwnChanges) {
  TestMachine tm;
  tm.WriteFile("ACCS.DTA", "upper");
  ASSERT_EQ(::mkdir(tm.Path("Snaps").c_str(), 0755), 0);
  tm.WriteFile("Snaps/Kept.dta", "kept");
  for (const char* folder : {"Snaps/One", "Snaps/Two"}) ASSERT_EQ(::mkdir(tm.Path(folder).c_str(), 0755), 0);
  tm.WriteFile("Snaps/One/First", "1");
  tm.WriteFile("Snaps/Two/Second", "2");
  PosixFileSystem files(tm.accounts(), tm.root());
  auto lock = files.LockDirectory(".", LockKind::kExclusive);
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(files.Resolve("accs.dta"), tm.Path("ACCS.DTA"));
  EXPECT_EQ(files.Resolve("snaps/KEPT.DTA"), tm.Path("Snaps/Kept.dta"));
  EXPECT_FALSE(files.Exists("talmero.commit"));
  EXPECT_EQ(files.Resolve("snaps/one/FIRST"), tm.Path("Snaps/One/First"));
  EXPECT_FALSE(files.Exists("snaps/one/second"));

  // A folder renamed away and another renamed into its name.
  files.RenameWithoutSync("snaps/one", "Snaps/Gone");
  files.RenameWithoutSync("snaps/two", "Snaps/One");
  files.Create("Bals.Dta.New", "")->Close();
  files.RenameWithoutSync("BALS.DTA.NEW", "Bals.Dta");
  files.Link("accs.dta", "Snaps/Accs.Copy");
  files.MakeDirectoryLike("snaps/.New-1", ".");
  files.Create("SNAPS/.new-1/Manifest", "")->Close();
  files.Link("bals.dta", "snaps/.NEW-1/BALS.dta");
  files.RenameWithoutSync("snaps/.new-1", "snaps/Done-1");
  files.Remove("SNAPS/kept.dta");
  files.Create("talmero.commit", "")->Close();
  files.Rename("TALMERO.COMMIT", "Talmero.Old");
  const struct {
    const char* name;
    const char* found;  // "" where the name is not there
  } cases[] = {
      {"bals.dta", "Bals.Dta"},
      {"BALS.DTA.NEW", ""},
      {"snaps/accs.copy", "Snaps/Accs.Copy"},
      {"snaps/done-1/manifest", "Snaps/Done-1/Manifest"},
      {"SNAPS/DONE-1/bals.dta", "Snaps/Done-1/BALS.dta"},
      {"snaps/.new-1/manifest", ""},
      {"snaps/kept.dta", ""},
      {"talmero.commit", ""},
      {"talmero.old", "Talmero.Old"},
      {"snaps/ONE/second", "Snaps/One/Second"},
      {"snaps/one/first", ""},
      {"snaps/gone/first", "Snaps/Gone/First"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(files.Exists(c.name), *c.found != '\0') << c.name;
    if (*c.found != '\0') {
      EXPECT_EQ(files.Resolve(c.name), tm.Path(c.found)) << c.name;
    }
  }
  EXPECT_EQ(ReadWholeFile(files, "snaps/done-1/BALS.DTA"), Bytes(""));
  // The folders' files listed as the lookups find them.
  const auto sorted = [](std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(sorted(files.ListFiles("snaps/done-1")), (std::vector<std::string>{"BALS.dta", "Manifest"}));
  EXPECT_EQ(sorted(files.ListFiles("SNAPS")), (std::vector<std::string>{"Accs.Copy"}));
  EXPECT_EQ(sorted(files.ListDirectories("snaps")), (std::vector<std::string>{"Done-1", "Gone", "One"}));
  EXPECT_EQ(sorted(files.ListFiles(".")), (std::vector<std::string>{"ACCS.DTA", "Bals.Dta", "Talmero.Old"}));

  // A stale temporary that another program left meanwhile, where the
  // listing has none, is removed first as any stale one is.
  tm.WriteFile("Accs2.dta", "stale");
  files.CreateTemporary("Accs2.dta", "accs.dta")->Close();
  EXPECT_EQ(ReadWholeFile(files, "accs2.dta"), Bytes(""));

  // Another program's file in another spelling, made while the lock is
  // held, then with the next lock.
  tm.WriteFile("Talmero.Commit", "record");
  tm.WriteFile("Snaps/Other.dta", "other");
  lock.reset();
  lock = files.LockDirectory(".", LockKind::kShared);
  EXPECT_EQ(files.Resolve("talmero.commit"), tm.Path("Talmero.Commit"));
  EXPECT_EQ(files.Resolve("snaps/OTHER.DTA"), tm.Path("Snaps/Other.dta"));
  // Without a lock nothing is believed as listed that has changed since.
  lock.reset();
  ASSERT_EQ(::unlink(tm.Path("Talmero.Commit").c_str()), 0);
  tm.WriteFile("TALMERO.commit", "again");
  EXPECT_EQ(files.Resolve("talmero.commit"), tm.Path("TALMERO.commit"));
}

// A lock on another directory says nothing of this one: its names are
// found as the directory is now.
TEST(FileSystemTest, ALockOnAnotherDirectoryLeavesNamesHereAsTheyAreNow) {
  TestMachine tm;
  ASSERT_EQ(::mkdir(tm.Path("NEWYEAR").c_str(), 0755), 0);
  PosixFileSystem files(tm.accounts(), tm.root());
  auto lock = files.LockDirectory("NEWYEAR", LockKind::kExclusive);
  ASSERT_NE(lock, nullptr);
  EXPECT_FALSE(files.Exists("accs.dta"));
  tm.WriteFile("ACCS.DTA", "made meanwhile");
  EXPECT_EQ(files.Resolve("accs.dta"), tm.Path("ACCS.DTA"));
  EXPECT_FALSE(files.Exists("newyear/bals.dta"));
  files.Create("NEWYEAR/Bals.Dta", "")->Close();
  EXPECT_EQ(files.Resolve("newyear/BALS.DTA"), tm.Path("NEWYEAR/Bals.Dta"));
}

// Gives the file an access list: its owner's, group's and others' rights as
// its permission bits have them, and user gets rights of its own (read and
// write, or none), which the mask lets through.
void GiveUserRights(const std::string& path, unsigned user, bool write) {
  struct Entry {
    std::uint16_t tag, perm;
    std::uint32_t id;
  };
  const std::uint32_t kUndefined = 0xffffffff;
  const mode_t mode = StatOf(path).st_mode;
  const Entry entries[] = {{0x01, static_cast<std::uint16_t>((mode >> 6) & 7), kUndefined},
                           {0x02, static_cast<std::uint16_t>(write ? 6 : 0), user},
                           {0x04, static_cast<std::uint16_t>((mode >> 3) & 7), kUndefined},
                           {0x10, 6, kUndefined},
                           {0x20, static_cast<std::uint16_t>(mode & 7), kUndefined}};
  std::vector<std::uint8_t> value(4 + sizeof entries);
  const std::uint32_t version = 2;
  std::memcpy(value.data(), &version, 4);
  std::memcpy(value.data() + 4, entries, sizeof entries);
  ASSERT_EQ(::setxattr(path.c_str(), "system.posix_acl_access", value.data(), value.size(), 0), 0) << path;
}

// The names judged together say what each judged alone says, as another
// user in a shared sticky directory and as the superuser: the first
// refusal, in order, and the reason for it; and each entry's facts and
// reason as Facts and WhyNotReplaceable give them, where the owner and
// permission bits decide and where the group, an access list, a read-only
// directory, a read-only mount or the superuser's rights do.
TEST(FileSystemTest, NamesJudgedTogetherAreRefusedAsEachAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of two users";
  TestMachine tm;
  constexpr unsigned kMe = 12346, kThem = 12345;
  const struct {
    const char* name;
    unsigned owner, group, mode;
  } made[] = {
      {"mine.IND", kMe, kMe, 0644},       {"theirs.IND", kThem, kThem, 0666}, {"locked.IND", kMe, kMe, 0444},
      {"SUB/other.IND", kMe, kMe, 0644},  {"OPEN/group.IND", kThem, kMe, 0664}, {"OPEN/acl.IND", kThem, kThem, 0644},
      {"OPEN/denied.IND", kThem, kThem, 0666}, {"RO/mine.IND", kMe, kMe, 0644}, {"mount.IND", kMe, kMe, 0644},
      {"held.IND", kMe, kMe, 0644},
  };
  ASSERT_EQ(::mkdir(tm.Path("SUB").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(tm.Path("RO").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(tm.Path("OPEN").c_str(), 0777), 0);  // not sticky: the group and access lists decide
  ASSERT_EQ(::chmod(tm.Path("OPEN").c_str(), 0777), 0);
  for (const auto& f : made) {
    tm.WriteFile(f.name, f.name);
    ASSERT_EQ(::chown(tm.Path(f.name).c_str(), f.owner, f.group), 0);
    ASSERT_EQ(::chmod(tm.Path(f.name).c_str(), f.mode), 0);
  }
  GiveUserRights(tm.Path("OPEN/acl.IND"), kMe, true);
  GiveUserRights(tm.Path("OPEN/denied.IND"), kMe, false);
  ASSERT_EQ(::chown(tm.Path("RO").c_str(), kMe, kMe), 0);
  ASSERT_EQ(::chmod(tm.Path("RO").c_str(), 0555), 0);
  ASSERT_EQ(::chmod(tm.accounts().c_str(), 01777), 0);
  ASSERT_EQ(::chmod(tm.root().c_str(), 0755), 0);
  // A file of its own mount, read-only, where the machine lets the test
  // mount (a bind mount of held.IND on mount.IND): its directory is
  // writable, the file is not, for any user.
  const std::string held = tm.Path("held.IND"), mounted = tm.Path("mount.IND");
  struct BindMount {
    std::string at;
    bool made = false;
    ~BindMount() {
      if (made) ::umount(at.c_str());
    }
  } mount{mounted};
  mount.made = ::mount(held.c_str(), mounted.c_str(), nullptr, MS_BIND, nullptr) == 0;
  if (mount.made) {
    ASSERT_EQ(::mount(nullptr, mounted.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
  }
  const bool bound = mount.made;
  const std::vector<std::vector<std::string>> cases = {
      {"mine.IND", "absent.IND"},
      {"mine.IND", "theirs.IND", "locked.IND"},
      {"mine.IND", "locked.IND", "theirs.IND"},
      {"SUB/other.IND", "mine.IND"},
      {},
      {"OPEN/group.IND", "OPEN/acl.IND", "OPEN/denied.IND", "mine.IND"},
      {"RO/mine.IND", "SUB", "mine.IND"},
      {"mount.IND", "mine.IND"},
  };
  // 0 when every case is judged alike both ways; otherwise 10 + the case.
  const std::string directory = tm.accounts(), root = tm.root();
  const auto alike = [&cases, &directory, &root] {
    PosixFileSystem files(directory, root);
    for (std::size_t c = 0; c < cases.size(); ++c) {
      const FileSystem::Refusal together = files.FirstNotReplaceable(cases[c]);
      const std::vector<FileSystem::Judged> judged = files.JudgeReplaceable(cases[c]);
      std::size_t first = cases[c].size();
      std::string why;
      for (std::size_t i = 0; i < cases[c].size() && why.empty(); ++i)
        if (why = files.WhyNotReplaceable(cases[c][i], false); !why.empty()) first = i;
      if (together.index != first || together.why != why || judged.size() != cases[c].size())
        return 10 + static_cast<int>(c);
      for (std::size_t i = 0; i < cases[c].size(); ++i) {
        const FileFacts facts = files.Facts(cases[c][i], false);
        const bool regular = facts.kind == FileFacts::Kind::kRegular;
        if (judged[i].facts.kind != facts.kind || judged[i].facts.mode != facts.mode ||
            judged[i].facts.owner != facts.owner || judged[i].facts.group != facts.group ||
            judged[i].facts.links != facts.links ||
            judged[i].why != (regular ? files.WhyNotReplaceable(cases[c][i], false) : ""))
          return 10 + static_cast<int>(c);
      }
    }
    return 0;
  };
  // What is refused, case by case: the first refused name (the size for
  // none), as this user and as the superuser.
  const auto refused = [&cases, &directory, &root] {
    PosixFileSystem files(directory, root);
    std::vector<std::size_t> first;
    for (const auto& names : cases) first.push_back(files.FirstNotReplaceable(names).index);
    return first;
  };
  const std::vector<std::size_t> mine = {2, 1, 1, 0, 0, 2, 0, bound ? 0u : 2u};
  const std::vector<std::size_t> roots = {2, 3, 3, 2, 0, 4, 3, bound ? 0u : 2u};
  const int status = testing::AsUser(kMe, kMe, {}, [&] {
    if (const int found = alike(); found != 0) return found;
    return refused() == mine ? 0 : 1;
  });
  EXPECT_EQ(status, 0) << "1: refused elsewhere than expected; 10 + n: case n judged otherwise together";
  EXPECT_EQ(alike(), 0);
  EXPECT_EQ(refused(), roots);
}

TEST(FileSystemTest, RemoveMatchingTakesEveryCase) {
  TestMachine tm;
  for (const char* name : {"bank1.IND", "Typ2.ind", "dumy.ind", "keep.dta", "x.INDX"}) tm.WriteFile(name, "");
  EXPECT_EQ(tm.files().RemoveMatching("*.ind"), 3);
  EXPECT_FALSE(tm.FileExists("bank1.IND"));
  EXPECT_FALSE(tm.FileExists("Typ2.ind"));
  EXPECT_TRUE(tm.FileExists("keep.dta"));
  EXPECT_TRUE(tm.FileExists("x.INDX"));
}

std::string Parent(const std::string& path) { return path.substr(0, path.find_last_of('/')); }

TEST(FileSystemTest, DosPathsResolveBelowTheDriveRoot) {
  TestMachine tm;
  tm.WriteProgram(tm.root() + "/TalMero/talmero");
  EXPECT_EQ(tm.files().Resolve("C:\\TALMERO\\talmero"), tm.root() + "/TalMero/talmero");
  EXPECT_EQ(tm.files().Resolve("c:\\talmero\\NEWDIR"), tm.root() + "/TalMero/NEWDIR");
  EXPECT_EQ(tm.files().Resolve("\\"), tm.root());
  EXPECT_EQ(tm.files().Resolve("..\\TALMERO"), tm.root() + "/TalMero");
  EXPECT_EQ(tm.files().Resolve(tm.root() + "/TALMERO/talmero"), tm.root() + "/TalMero/talmero");
  EXPECT_EQ(tm.files().FindProgram("C:\\TALMERO\\talmero"), tm.root() + "/TalMero/talmero");
  // As on DOS, ".." at the root of the drive stays there.
  EXPECT_EQ(tm.files().Resolve("C:\\..\\outside\\"), tm.root() + "/outside");
  EXPECT_EQ(tm.files().Resolve("\\..\\..\\TALMERO"), tm.root() + "/TalMero");
  EXPECT_EQ(tm.files().Resolve("..\\..\\..\\x"), tm.root() + "/x");
  EXPECT_EQ(tm.files().Resolve(tm.root() + "/../x"), Parent(tm.root()) + "/x");  // a host path is no DOS path
  EXPECT_THROW(tm.files().FindProgram("C:\\TALMERO\\absent"), PlatformError);
  // The exact spelling first at every step, where it is there whole and
  // where only a part of it is.
  tm.WriteProgram(tm.root() + "/TALMERO/Talmero");
  EXPECT_EQ(tm.files().Resolve("C:\\TALMERO\\Talmero"), tm.root() + "/TALMERO/Talmero");
  EXPECT_EQ(tm.files().Resolve("C:\\TalMero\\TALMERO"), tm.root() + "/TalMero/talmero");
  EXPECT_EQ(tm.files().Resolve("C:\\TALMERO\\talmero"), tm.root() + "/TALMERO/Talmero");
  EXPECT_EQ(tm.files().Resolve("C:\\TalMero\\.\\talmero"), tm.root() + "/TalMero/talmero");
}

// A program is started only from a place that no one but its owner and root
// can change, outside the accounts directory, as OpenSSH takes a key file.
TEST(FileSystemTest, AProgramIsStartedOnlyWhereNoOneElseCanReplaceIt) {
  const struct {
    const char* name;
    std::function<std::string(TestMachine&)> place;  // makes the program, returns the path to start
    const char* refusal;                             // nullptr: started
  } cases[] = {
      {"a program of its owner", [](TestMachine& tm) { return tm.root() + "/lib/talmero/amend"; }, nullptr},
      {"writable by its group",
       [](TestMachine& tm) {
         ::chmod((tm.root() + "/lib/talmero/amend").c_str(), 0775);
         return tm.root() + "/lib/talmero/amend";
       },
       "others than its owner and root can change it (mode 0775)"},
      {"writable by anyone",
       [](TestMachine& tm) {
         ::chmod((tm.root() + "/lib/talmero/amend").c_str(), 0757);
         return tm.root() + "/lib/talmero/amend";
       },
       "(mode 0757)"},
      {"in a directory its group may write",
       [](TestMachine& tm) {
         ::chmod((tm.root() + "/lib/talmero").c_str(), 0775);
         return tm.root() + "/lib/talmero/amend";
       },
       "the directory it is in, "},
      {"in a sticky directory anyone may write",
       [](TestMachine& tm) {
         ::chmod((tm.root() + "/lib/talmero").c_str(), 01777);
         return tm.root() + "/lib/talmero/amend";
       },
       "(mode 1777)"},
      {"below a directory anyone may write",
       [](TestMachine& tm) {
         ::chmod((tm.root() + "/lib").c_str(), 0777);
         return tm.root() + "/lib/talmero/amend";
       },
       "the directory above it, "},
      {"below a sticky directory anyone may write",
       [](TestMachine& tm) {
         ::chmod((tm.root() + "/lib").c_str(), 01777);
         return tm.root() + "/lib/talmero/amend";
       },
       nullptr},
      {"a link to it from a directory anyone may write",
       [](TestMachine& tm) {
         ::mkdir((tm.root() + "/open").c_str(), 0777);
         ::chmod((tm.root() + "/open").c_str(), 0777);
         ::symlink((tm.root() + "/lib/talmero/amend").c_str(), (tm.root() + "/open/amend").c_str());
         return tm.root() + "/open/amend";
       },
       "the directory it is in, "},
      {"a link to a program in a directory anyone may write",
       [](TestMachine& tm) {
         tm.WriteProgram(tm.root() + "/open/amend");
         ::chmod((tm.root() + "/open").c_str(), 0777);
         ::symlink((tm.root() + "/open/amend").c_str(), (tm.root() + "/lib/talmero/other").c_str());
         return tm.root() + "/lib/talmero/other";
       },
       "the directory it is in, "},
      {"in the accounts directory",
       [](TestMachine& tm) {
         tm.WriteProgram(tm.Path("talmero"));
         return tm.Path("talmero");
       },
       "it lies in the accounts directory"},
      {"a link to one in the accounts directory",
       [](TestMachine& tm) {
         tm.WriteProgram(tm.Path("talmero"));
         ::symlink(tm.Path("talmero").c_str(), (tm.root() + "/lib/talmero/talmero").c_str());
         return tm.root() + "/lib/talmero/talmero";
       },
       "it lies in the accounts directory"},
      {"not there", [](TestMachine& tm) { return tm.root() + "/lib/talmero/absent"; }, "No such file or directory"},
      {"not executable",
       [](TestMachine& tm) {
         ::chmod((tm.root() + "/lib/talmero/amend").c_str(), 0644);
         return tm.root() + "/lib/talmero/amend";
       },
       "it is not an executable file"},
      {"a directory", [](TestMachine& tm) { return tm.root() + "/lib/talmero"; }, "it is not an executable file"},
  };
  for (const auto& c : cases) {
    TestMachine tm;
    tm.WriteProgram(tm.root() + "/lib/talmero/amend");
    ::chmod((tm.root() + "/lib").c_str(), 0755);
    ::chmod((tm.root() + "/lib/talmero").c_str(), 0755);
    const std::string path = c.place(tm);
    if (c.refusal == nullptr) {
      EXPECT_EQ(tm.files().FindProgram(path), path) << c.name;
      continue;
    }
    try {
      tm.files().FindProgram(path);
      ADD_FAILURE() << c.name << ": started";
    } catch (const PlatformError& error) {
      EXPECT_EQ(error.operation(), "start the program") << c.name;
      EXPECT_EQ(error.file(), path) << c.name;
      EXPECT_NE(error.reason().find(c.refusal), std::string::npos) << c.name << ": " << error.reason();
    }
  }
}

// Programs checked together are judged as each alone, in turn: the first
// refused is the failure, whatever was found of their directories before.
TEST(FileSystemTest, ProgramsCheckedTogetherAreJudgedAsEachAlone) {
  struct Case {
    const char* name;
    std::function<void(TestMachine&)> change;
  };
  const std::vector<Case> cases = {
      {"all good", [](TestMachine&) {}},
      {"one open to others", [](TestMachine& tm) { ::chmod((tm.root() + "/lib/talmero/amend").c_str(), 0777); }},
      {"one not there", [](TestMachine& tm) { ::unlink((tm.root() + "/lib/talmero/amend").c_str()); }},
      {"their directory open to others", [](TestMachine& tm) { ::chmod((tm.root() + "/lib/talmero").c_str(), 0777); }},
      {"one a link into the accounts directory",
       [](TestMachine& tm) {
         tm.WriteProgram(tm.Path("amend"));
         ::unlink((tm.root() + "/lib/talmero/amend").c_str());
         ::symlink(tm.Path("amend").c_str(), (tm.root() + "/lib/talmero/amend").c_str());
       }},
  };
  for (const Case& c : cases) {
    TestMachine tm;
    const std::string dir = tm.root() + "/lib/talmero";
    for (const char* program : {"talmero", "amend", "yearstart"}) tm.WriteProgram(dir + "/" + program);
    ::chmod((tm.root() + "/lib").c_str(), 0755);
    ::chmod(dir.c_str(), 0755);
    c.change(tm);
    PosixFileSystem files(tm.accounts(), tm.root());
    using Names = std::vector<std::string>;
    for (const Names& names : {Names{dir + "/talmero", dir + "/amend", dir + "/yearstart"},
                               Names{dir + "/amend", dir + "/talmero"}}) {
      std::string alone;  // the paths, or the first refusal, from FindProgram of each in turn
      try {
        for (const std::string& name : names) alone += files.FindProgram(name) + ";";
      } catch (const PlatformError& error) {
        alone = error.file() + ": " + error.reason();
      }
      std::string together;
      try {
        for (const std::string& path : files.FindPrograms(names)) together += path + ";";
      } catch (const PlatformError& error) {
        together = error.file() + ": " + error.reason();
      }
      EXPECT_EQ(together, alone) << c.name;
    }
  }
}

TEST(FileSystemTest, CopyDirectoryFilesCopiesEveryRegularFileByteForByte) {
  TestMachine tm;
  std::vector<std::uint8_t> large(200 * 1024);
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  tm.WriteFile("big.dta", large);
  tm.WriteFile("HEADS.dat", std::vector<std::uint8_t>{0, 1, 0x0D, 0x0A, 0x1A, 0xFF, 0});
  tm.WriteFile("empty", "");
  tm.MakeDirectory("SUB");
  tm.WriteFile("SUB/inner.dta", "not copied");
  tm.MakeDirectory("NEW");
  tm.WriteFile("NEW/empty", "was here");

  const auto copied = CopyDirectoryFiles(tm.files(), tm.accounts(), "NEW");
  EXPECT_EQ(copied, (std::vector<std::string>{"HEADS.dat", "big.dta", "empty"}));
  for (const std::string& name : copied) EXPECT_EQ(tm.ReadFile("NEW/" + name), tm.ReadFile(name)) << name;
  EXPECT_FALSE(tm.FileExists("NEW/SUB"));
  EXPECT_EQ(tm.ReadFile("big.dta"), large);
}

TEST(FileSystemTest, CopyOntoItselfIsRefusedAndLeavesTheFile) {
  TestMachine tm;
  tm.WriteFile("accs.dta", "content");
  EXPECT_THROW(CopyFile(tm.files(), "accs.dta", tm.Path("accs.dta")), PlatformError);
  EXPECT_THROW(CopyDirectoryFiles(tm.files(), ".", tm.accounts()), PlatformError);
  EXPECT_EQ(tm.ReadText("accs.dta"), "content");
}

TEST(FileSystemTest, WriteTextLinesEndsEachLineWithCarriageReturnAndLineFeed) {
  TestMachine tm;
  tm.WriteFile("x.bat", "a much longer old content that must not survive");
  WriteTextLines(tm.files(), "x.bat", {"echo off", "cd C:\\TALMERO\\NEW", "", "cd\\"});
  EXPECT_EQ(tm.ReadText("x.bat"), "echo off\r\ncd C:\\TALMERO\\NEW\r\n\r\ncd\\\r\n");
}

TEST(FileSystemTest, DirectoryLocksShareOrExcludeAndStayWithTheProcess) {
  TestMachine tm;
  PosixFileSystem other(tm.accounts(), tm.root());
  {
    const auto reader = tm.files().LockDirectory(".", LockKind::kShared);
    ASSERT_NE(reader, nullptr);
    EXPECT_NE(other.LockDirectory(tm.accounts(), LockKind::kShared), nullptr);
    EXPECT_EQ(other.LockDirectory(".", LockKind::kExclusive), nullptr);
  }
  auto writer = tm.files().LockDirectory(".", LockKind::kExclusive);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(other.LockDirectory(".", LockKind::kShared), nullptr);
  EXPECT_EQ(other.LockDirectory(".", LockKind::kExclusive), nullptr);

  // A program started while the lock is held does not take it over: once
  // this process lets it go, it is free although the child still runs.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::usleep(100 * 1000);  // the child has called execv
  writer.reset();
  EXPECT_NE(other.LockDirectory(".", LockKind::kExclusive), nullptr);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);

  EXPECT_TRUE(tm.files().ListFiles(".").empty());  // the lock adds no file
  EXPECT_THROW(tm.files().LockDirectory("ABSENT", LockKind::kShared), PlatformError);
}

// A file a program deletes and makes again comes back as it was; one that
// was not there is made as the file named as its model, else as any new
// file of the user.
TEST(CreateTest, AFileMadeAgainTakesTheIdentityOfTheOneItReplaces) {
  TestMachine tm;
  tm.WriteFile("accs.dta", "");
  ::chmod(tm.Path("accs.dta").c_str(), 0600);
  tm.WriteFile("bank1.ind", "");
  ::chmod(tm.Path("bank1.ind").c_str(), 0640);
  tm.WriteFile("typ1.ind", "");
  ::chmod(tm.Path("typ1.ind").c_str(), 0604);
  EXPECT_EQ(tm.files().RemoveMatching("*.ind"), 2);
  tm.files().Create("BANK1.IND", "accs.dta")->Close();   // deleted before, in another case
  tm.files().Open("typ1.ind", OpenMode::kCreate)->Close();
  tm.files().Create("bank2.ind", "accs.dta")->Close();   // none before
  tm.files().Create("other.dta", "")->Close();           // no model
  EXPECT_EQ(ModeOf(tm.Path("BANK1.IND")), 0640u);
  EXPECT_EQ(ModeOf(tm.Path("typ1.ind")), 0604u);
  EXPECT_EQ(ModeOf(tm.Path("bank2.ind")), 0600u);
  EXPECT_EQ(ModeOf(tm.Path("other.dta")), NewFileMode());
  // An existing file is made new in its own identity; a link in the name's
  // place is removed, not written through.
  tm.WriteFile("../victim", "victim");
  ASSERT_EQ(::symlink("../victim", tm.Path("x.bat").c_str()), 0);
  WriteTextLines(tm.files(), "x.bat", {"echo off"});
  EXPECT_FALSE(S_ISLNK(StatOf(tm.Path("x.bat"), false).st_mode));
  EXPECT_EQ(tm.ReadText("../victim"), "victim");
  EXPECT_EQ(ModeOf(tm.Path("x.bat")), NewFileMode());
  // A directory takes the bits of its model.
  tm.MakeDirectory("OLD");
  ::chmod(tm.Path("OLD").c_str(), 0710);
  tm.files().MakeDirectoryLike("NEW", "OLD");
  EXPECT_EQ(ModeOf(tm.Path("NEW")), 0710u);
  EXPECT_THROW(tm.files().MakeDirectoryLike("NEW", "OLD"), PlatformError);
}

// Only regular files are data files: anything else in a data file's place is
// refused at once, never waited on, and left in place.
TEST(FileSystemTest, WhatIsNoRegularFileIsRefusedWithoutBlocking) {
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); }},
      {"a directory", [](const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0777), 0); }},
      {"a link to /dev/null", [](const std::string& path) { ASSERT_EQ(::symlink("/dev/null", path.c_str()), 0); }},
      {"a socket",
       [](const std::string& path) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         ASSERT_LT(path.size(), sizeof(address.sun_path));
         path.copy(address.sun_path, path.size());
         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
         ::close(fd);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestMachine tm;
    c.make(tm.Path("accs.dta"));
    // In a child with a time limit: a call that blocks fails the test.
    const int result = testing::AsOrdinaryUser([&tm] {
      int refused = 0;
      for (OpenMode mode : {OpenMode::kReadOnly, OpenMode::kReadWrite}) {
        try {
          tm.files().Open("accs.dta", mode);
        } catch (const PlatformError&) {
          ++refused;
        }
      }
      try {
        tm.files().CreateTemporary("accs2.dta", "accs.dta");
      } catch (const PlatformError&) {
        ++refused;
      }
      return refused;
    });
    EXPECT_EQ(result, 3);
    const struct stat st = StatOf(tm.Path("accs.dta"), false);
    EXPECT_FALSE(S_ISREG(st.st_mode));
    EXPECT_TRUE(S_ISCHR(StatOf("/dev/null").st_mode));
  }
}

// A file read as the file system's own: the host's one look and one open
// find what the looks and the read of the other calls find (the wrapper
// goes that way), for every kind of entry; nothing but a regular file is
// opened, a link is never followed, a case variant is found as Open finds
// it, and a file too long is refused unread.
TEST(FileSystemTest, AnOwnFileIsReadOnlyWhereItIsARegularFileOfItsOwn) {
  TestMachine tm;
  tm.MakeDirectory("SUB");
  tm.WriteFile("SUB/plain.txt", "plain\n");
  tm.WriteFile("SUB/UPPER.TXT", "upper\n");
  tm.WriteFile("SUB/long.txt", std::string(100, 'x'));
  tm.WriteFile("bare.txt", "bare\n");
  ASSERT_EQ(::symlink("plain.txt", tm.Path("SUB/link.txt").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/null", tm.Path("SUB/device.txt").c_str()), 0);
  ASSERT_EQ(::mkfifo(tm.Path("SUB/fifo.txt").c_str(), 0666), 0);
  tm.MakeDirectory("SUB/folder.txt");
  using Kind = FileFacts::Kind;
  const struct {
    const char* name;
    Kind kind;
    const char* bytes;
  } cases[] = {
      {"SUB/plain.txt", Kind::kRegular, "plain\n"}, {"sub/PLAIN.txt", Kind::kRegular, "plain\n"},
      {"SUB/upper.txt", Kind::kRegular, "upper\n"}, {"bare.txt", Kind::kRegular, "bare\n"},
      {"SUB/link.txt", Kind::kLink, ""},            {"SUB/device.txt", Kind::kLink, ""},
      {"SUB/fifo.txt", Kind::kOther, ""},           {"SUB/folder.txt", Kind::kDirectory, ""},
      {"SUB/absent.txt", Kind::kAbsent, ""},        {"ABSENT/absent.txt", Kind::kAbsent, ""},
  };
  FileSystem& host = tm.files().inner();
  FileSystem& looks = tm.files();  // the default: Facts, then ReadWholeFile
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (FileSystem* files : {&host, &looks}) {
      const FileSystem::OwnFile own = files->ReadOwnFile(c.name, 64);
      EXPECT_EQ(own.kind, c.kind);
      EXPECT_EQ(std::string(own.bytes.begin(), own.bytes.end()), c.bytes);
    }
  }
  for (FileSystem* files : {&host, &looks}) {
    EXPECT_THROW(files->ReadOwnFile("SUB/long.txt", 64), PlatformError);
    EXPECT_EQ(files->ReadOwnFile("SUB/long.txt", 100).bytes.size(), 100u);
  }
}

// A file written over where it is: only a regular file of a single name,
// judged on what the open finds, whatever a look before it said.
TEST(FileSystemTest, AFileIsWrittenOverOnlyWhereItIsARegularFileOfOneName) {
  TestMachine tm;
  tm.WriteFile("sole.IND", "old");
  tm.WriteFile("outside.txt", "theirs");
  tm.WriteFile("twin.IND", "kept");
  ASSERT_EQ(::link(tm.Path("twin.IND").c_str(), tm.Path("SNAP.IND").c_str()), 0);
  ASSERT_EQ(::symlink("outside.txt", tm.Path("link.IND").c_str()), 0);
  ASSERT_EQ(::mkfifo(tm.Path("fifo.IND").c_str(), 0666), 0);
  tm.MakeDirectory("folder.IND");
  const struct {
    const char* name;
    int code;  // 0: opened
  } cases[] = {{"sole.IND", 0}, {"SOLE.ind", 0}, {"twin.IND", EMLINK}, {"link.IND", ELOOP},
               {"fifo.IND", EINVAL}, {"folder.IND", EISDIR}, {"absent.IND", ENOENT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      auto file = tm.files().Open(c.name, OpenMode::kWriteOver);
      EXPECT_EQ(c.code, 0);
      file->WriteAt(0, std::vector<std::uint8_t>{'n', 'e', 'w'});
      file->Close();
    } catch (const PlatformError& error) {
      EXPECT_EQ(error.code(), c.code) << error.what();
    }
  }
  EXPECT_EQ(tm.ReadText("sole.IND"), "new");
  EXPECT_EQ(tm.ReadText("outside.txt"), "theirs");
  EXPECT_EQ(tm.ReadText("SNAP.IND"), "kept");
  EXPECT_FALSE(tm.FileExists("absent.IND"));
}

TEST(FaultyFileSystemTest, CopiesAndTextLinesCountTheirWrites) {
  TestMachine tm;
  tm.WriteFile("a.dta", "first");
  tm.WriteFile("b.dta", "second");
  tm.MakeDirectory("NEW");
  tm.files().FailNth(Fault::kWrite, 2);
  try {
    CopyDirectoryFiles(tm.files(), ".", "NEW");
    ADD_FAILURE() << "the second write did not fail";
  } catch (const PlatformError& error) {
    EXPECT_EQ(error.file(), "NEW/b.dta");
  }
  EXPECT_EQ(tm.ReadText("NEW/a.dta"), "first");

  tm.files().FailNth(Fault::kWrite, 2);
  EXPECT_THROW(WriteTextLines(tm.files(), "x.bat", {"one", "two"}), PlatformError);
  EXPECT_EQ(tm.ReadText("x.bat"), "one\r\n");
}

TEST(FaultyFileSystemTest, FailsTheNthOperationOfItsKindOnce) {
  TestMachine tm;
  tm.WriteFile("a.dta", "");
  auto file = tm.files().Open("a.dta", OpenMode::kReadWrite);
  tm.files().FailNth(Fault::kWrite, 2);
  file->WriteAt(0, Bytes("1"));
  EXPECT_THROW(file->WriteAt(1, Bytes("2")), PlatformError);
  file->WriteAt(2, Bytes("3"));
  EXPECT_TRUE(tm.files().fault_fired());
  file->Close();
  EXPECT_EQ(tm.ReadFile("a.dta"), (std::vector<std::uint8_t>{'1', 0, '3'}));

  tm.files().FailNth(Fault::kRename, 1);
  EXPECT_THROW(tm.files().Rename("a.dta", "b.dta"), PlatformError);
  EXPECT_TRUE(tm.FileExists("a.dta"));
  tm.files().FailNth(Fault::kRemove, 1);
  EXPECT_THROW(tm.files().Remove("a.dta"), PlatformError);
  EXPECT_TRUE(tm.FileExists("a.dta"));
}

}  // namespace
}  // namespace talmero

namespace talmero {
namespace {

// Two readers that find config.dat missing at the same moment both open it:
// the one that loses the race to create it opens the file the other made
// instead of stopping with "File exists". Each round starts both at once.
TEST(FileSystemTest, TwoReadersCreatingAMissingFileAtOnceBothOpenIt) {
  testing::TestMachine tm;
  for (int round = 0; round < 200; ++round) {
    const std::string directory = tm.root() + "/round" + std::to_string(round);
    ASSERT_EQ(::mkdir(directory.c_str(), 0755), 0);
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    pid_t children[2];
    for (pid_t& child : children) {
      child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::close(start[1]);
        char go;
        if (::read(start[0], &go, 1) != 1) ::_exit(3);
        try {
          PosixFileSystem files(directory, directory);
          files.Open("config.dat", OpenMode::kReadWrite)->Close();
        } catch (const PlatformError&) {
          ::_exit(1);
        }
        ::_exit(0);
      }
    }
    ::close(start[0]);
    ASSERT_EQ(::write(start[1], "gg", 2), 2);
    ::close(start[1]);
    for (pid_t child : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    }
  }
}

// A file made only new: whatever has the name already (a file, a link to
// one or to nothing, a directory) is left as it is and nothing is made; a
// new one takes the identity asked for, the group only where the user may
// give it.
TEST(CreateNewTest, MakesOnlyANewFileAndTakesTheIdentityAskedFor) {
  TestMachine tm;
  tm.WriteFile("taken.png", "kept");
  tm.WriteFile("../victim", "victim");
  ASSERT_EQ(::symlink("../victim", tm.Path("link.png").c_str()), 0);
  ASSERT_EQ(::symlink("../nothing", tm.Path("dangling.png").c_str()), 0);
  tm.MakeDirectory("dir.png");
  for (const char* name : {"taken.png", "TAKEN.PNG", "link.png", "dangling.png", "dir.png"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(tm.files().CreateNew(name, nullptr), nullptr);
  }
  EXPECT_EQ(tm.ReadText("taken.png"), "kept");
  EXPECT_EQ(tm.ReadText("../victim"), "victim");
  EXPECT_TRUE(S_ISLNK(StatOf(tm.Path("dangling.png"), false).st_mode));
  EXPECT_FALSE(tm.FileExists("../nothing"));

  std::unique_ptr<File> plain = tm.files().CreateNew("plain.png", nullptr);
  ASSERT_NE(plain, nullptr);
  plain->WriteAt(0, Bytes("png"));
  plain->Close();
  EXPECT_EQ(tm.ReadText("plain.png"), "png");
  EXPECT_EQ(ModeOf(tm.Path("plain.png")), NewFileMode());
  const FileFacts identity{FileFacts::Kind::kRegular, 0640, ::geteuid(), 12345};
  tm.files().CreateNew("private.png", &identity)->Close();
  EXPECT_EQ(ModeOf(tm.Path("private.png")), 0640u);
  if (::geteuid() == 0) {
    EXPECT_EQ(StatOf(tm.Path("private.png")).st_gid, 12345u);
  }
  // A user outside the group keeps the group out instead.
  ASSERT_EQ(::chmod(tm.root().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(tm.accounts().c_str(), 0777), 0);
  const std::string directory = tm.accounts();
  const int result = testing::AsOrdinaryUser([&directory] {
    PosixFileSystem files(directory, directory);
    const FileFacts root_group{FileFacts::Kind::kRegular, 0640, files.UserId(), 0};
    std::unique_ptr<File> file = files.CreateNew("theirs.png", &root_group);
    if (file == nullptr) return 1;
    file->Close();
    struct stat st {};
    if (::stat((directory + "/theirs.png").c_str(), &st) != 0) return 2;
    return (st.st_mode & 07777) == 0600 && st.st_gid != 0 ? 0 : 3;
  });
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace talmero
