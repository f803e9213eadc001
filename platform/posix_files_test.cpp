#include "platform/posix_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/error.h"
#include "platform/testing/test_machine.h"

namespace talmero {
namespace {

using testing::Bytes;
using testing::Fault;
using testing::TestMachine;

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

TEST(FileSystemTest, RemoveMatchingTakesEveryCase) {
  TestMachine tm;
  for (const char* name : {"bank1.IND", "Typ2.ind", "dumy.ind", "keep.dta", "x.INDX"}) tm.WriteFile(name, "");
  EXPECT_EQ(tm.files().RemoveMatching("*.ind"), 3);
  EXPECT_FALSE(tm.FileExists("bank1.IND"));
  EXPECT_FALSE(tm.FileExists("Typ2.ind"));
  EXPECT_TRUE(tm.FileExists("keep.dta"));
  EXPECT_TRUE(tm.FileExists("x.INDX"));
}

TEST(FileSystemTest, DosPathsResolveBelowTheDriveRoot) {
  TestMachine tm;
  tm.WriteProgram(tm.root() + "/TalMero/talmero");
  EXPECT_EQ(tm.files().Resolve("C:\\TALMERO\\talmero"), tm.root() + "/TalMero/talmero");
  EXPECT_EQ(tm.files().Resolve("c:\\talmero\\NEWDIR"), tm.root() + "/TalMero/NEWDIR");
  EXPECT_EQ(tm.files().Resolve("\\"), tm.root());
  EXPECT_EQ(tm.files().Resolve("..\\TALMERO"), tm.root() + "/TalMero");
  EXPECT_EQ(tm.files().Resolve(tm.root() + "/TALMERO/talmero"), tm.root() + "/TalMero/talmero");
  EXPECT_EQ(tm.files().FindProgram("C:\\TALMERO\\talmero"), tm.root() + "/TalMero/talmero");
  EXPECT_THROW(tm.files().FindProgram("C:\\TALMERO\\absent"), PlatformError);
}

TEST(FileSystemTest, BareProgramNamesUseOnlyAbsoluteSearchPathEntries) {
  TestMachine tm;
  tm.WriteProgram(tm.Path("talmero"));  // in the accounts directory: never used
  tm.WriteProgram(tm.root() + "/bin/talmero");
  const char* saved = getenv("PATH");
  const std::string old_path = saved != nullptr ? saved : "";
  setenv("PATH", (std::string(".::") + tm.root() + "/bin").c_str(), 1);
  tm.files().ChangeDirectory(tm.accounts());
  EXPECT_EQ(tm.files().FindProgram("talmero"), tm.root() + "/bin/talmero");
  setenv("PATH", ".", 1);
  EXPECT_THROW(tm.files().FindProgram("talmero"), PlatformError);
  setenv("PATH", old_path.c_str(), 1);
}

TEST(FileSystemTest, ReplaceWholeFileLeavesNoTemporaryBehind) {
  TestMachine tm;
  tm.WriteFile("bals.dta", "old");
  ReplaceWholeFile(tm.files(), "bals.dta", Bytes("new content"));
  EXPECT_EQ(tm.ReadText("bals.dta"), "new content");
  EXPECT_EQ(tm.files().ListFiles(".").size(), 1u);

  // A failed write or rename leaves the old content and nothing else.
  for (Fault kind : {Fault::kWrite, Fault::kRename}) {
    tm.files().FailNth(kind, 1);
    EXPECT_THROW(ReplaceWholeFile(tm.files(), "bals.dta", Bytes("newer")), PlatformError);
    EXPECT_EQ(tm.ReadText("bals.dta"), "new content");
    EXPECT_EQ(tm.files().ListFiles("."), std::vector<std::string>{"bals.dta"});
  }
}

TEST(FileSystemTest, ReplaceWholeFilesReplacesNothingUntilEveryNewFileIsWritten) {
  const std::vector<std::uint8_t> one = Bytes("new one"), two = Bytes("new two"), three = Bytes("new three");
  const WholeFile contents[] = {{"one.dta", one}, {"two.dta", two}, {"three.dta", three}};
  const auto prepare = [](TestMachine& tm) {
    tm.WriteFile("one.dta", "old one");
    tm.WriteFile("two.dta", "old two");
    tm.WriteFile("three.dta", "old three");
  };
  // A failed write: every file as it was. A failed rename: the files before it new, the others old.
  // No temporary file is left either way.
  for (const Fault kind : {Fault::kWrite, Fault::kRename}) {
    for (int nth = 1; nth <= 3; ++nth) {
      TestMachine tm;
      prepare(tm);
      tm.files().FailNth(kind, nth);
      EXPECT_THROW(ReplaceWholeFiles(tm.files(), contents), PlatformError);
      const int replaced = kind == Fault::kWrite ? 0 : nth - 1;
      EXPECT_EQ(tm.ReadText("one.dta"), replaced >= 1 ? "new one" : "old one") << nth;
      EXPECT_EQ(tm.ReadText("two.dta"), replaced >= 2 ? "new two" : "old two") << nth;
      EXPECT_EQ(tm.ReadText("three.dta"), "old three") << nth;
      EXPECT_EQ(tm.files().ListFiles(".").size(), 3u) << nth;
    }
  }
  TestMachine tm;
  prepare(tm);
  ReplaceWholeFiles(tm.files(), contents);
  EXPECT_EQ(tm.ReadText("one.dta"), "new one");
  EXPECT_EQ(tm.ReadText("three.dta"), "new three");
  EXPECT_EQ(tm.files().ListFiles(".").size(), 3u);
  // A single file that cannot be written leaves no temporary behind.
  tm.files().FailNth(Fault::kWrite, 1);
  EXPECT_THROW(ReplaceWholeFile(tm.files(), "two.dta", two), PlatformError);
  EXPECT_EQ(tm.files().ListFiles(".").size(), 3u);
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
