// The fault double fails every method of the file system, once or from then
// on, and a short read never passes for the end of a file.
#include "platform/testing/faulty_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/error.h"
#include "platform/testing/test_machine.h"

namespace talmero::testing {
namespace {

// Each row names a call, the kind it must count as, and a lambda that makes the call. Faults are
// armed by kind, so the Open in front of WriteAt, Sync or Size, and the Facts inside SetIdentity,
// count under their own kinds and leave the armed one waiting. RemoveMatching has two rows because
// it can fail as a removal and in its listing.
TEST(FaultyFileSystem, EveryMethodCanFailOnceOrFromThenOn) {
  const struct {
    const char* call;
    Fault kind;
    std::function<void(FileSystem&)> run;
  } cases[] = {
      {"Open", Fault::kOpen, [](FileSystem& f) { f.Open("a.dta", OpenMode::kReadOnly); }},
      {"OpenOrMake", Fault::kOpen, [](FileSystem& f) { f.OpenOrMake("a.dta"); }},
      {"ChangeDirectory", Fault::kOpen, [](FileSystem& f) { f.ChangeDirectory("."); }},
      {"Create", Fault::kCreate, [](FileSystem& f) { f.Create("b.dta", ""); }},
      {"CreateNew", Fault::kCreate, [](FileSystem& f) { f.CreateNew("g.dta", nullptr); }},
      {"CreateTemporary", Fault::kCreate, [](FileSystem& f) { f.CreateTemporary("a.dta.new", "a.dta"); }},
      {"WriteAt", Fault::kWrite, [](FileSystem& f) { f.Open("a.dta", OpenMode::kReadWrite)->WriteAt(0, std::vector<std::uint8_t>{1}); }},
      {"Truncate", Fault::kWrite, [](FileSystem& f) { f.Open("a.dta", OpenMode::kReadWrite)->Truncate(1); }},
      {"Link", Fault::kWrite, [](FileSystem& f) { f.Link("a.dta", "c.dta"); }},
      {"MakeDirectory", Fault::kWrite, [](FileSystem& f) { f.MakeDirectory("d"); }},
      {"MakeDirectoryLike", Fault::kWrite, [](FileSystem& f) { f.MakeDirectoryLike("e", "."); }},
      {"SetIdentity", Fault::kWrite, [](FileSystem& f) { f.SetIdentity("a.dta", f.Facts("a.dta", false)); }},
      {"ReadAt", Fault::kRead, [](FileSystem& f) {
         // The Open below counts as kOpen, so the first kRead call, the one armed, is the ReadAt
         // itself.
         std::vector<std::uint8_t> out(4);
         f.Open("a.dta", OpenMode::kReadOnly)->ReadAt(0, out);
       }},
      {"Sync", Fault::kSync, [](FileSystem& f) { f.Open("a.dta", OpenMode::kReadWrite)->Sync(); }},
      {"Close", Fault::kSync, [](FileSystem& f) { f.Open("a.dta", OpenMode::kReadWrite)->Close(); }},
      {"SyncDirectory", Fault::kSyncDirectory, [](FileSystem& f) { f.SyncDirectory("."); }},
      {"Rename", Fault::kRename, [](FileSystem& f) { f.Rename("a.dta", "f.dta"); }},
      {"Remove", Fault::kRemove, [](FileSystem& f) { f.Remove("a.dta"); }},
      {"RemoveMatching", Fault::kRemove, [](FileSystem& f) { f.RemoveMatching("*.ind"); }},
      {"RemoveMatching's listing", Fault::kList, [](FileSystem& f) { f.RemoveMatching("*.ind"); }},
      {"RemoveDirectory", Fault::kRemove, [](FileSystem& f) { f.RemoveDirectory("sub"); }},
      {"ListFiles", Fault::kList, [](FileSystem& f) { f.ListFiles("."); }},
      {"ListDirectories", Fault::kList, [](FileSystem& f) { f.ListDirectories("."); }},
      {"LockDirectory", Fault::kLock, [](FileSystem& f) { f.LockDirectory(".", LockKind::kShared); }},
      {"Exists", Fault::kQuery, [](FileSystem& f) { f.Exists("a.dta"); }},
      {"Facts", Fault::kQuery, [](FileSystem& f) { f.Facts("a.dta", true); }},
      {"UserId", Fault::kQuery, [](FileSystem& f) { f.UserId(); }},
      {"WhyNotReplaceable", Fault::kQuery, [](FileSystem& f) { f.WhyNotReplaceable("a.dta", false); }},
      {"JudgeReplaceable", Fault::kQuery, [](FileSystem& f) { f.JudgeReplaceable({"a.dta", "sub"}); }},
      {"IsDirectory", Fault::kQuery, [](FileSystem& f) { f.IsDirectory("sub"); }},
      {"IsLink", Fault::kQuery, [](FileSystem& f) { f.IsLink("a.dta"); }},
      {"Resolve", Fault::kQuery, [](FileSystem& f) { f.Resolve("a.dta"); }},
      {"FinalTarget", Fault::kQuery, [](FileSystem& f) { f.FinalTarget("a.dta"); }},
      {"CurrentDirectory", Fault::kQuery, [](FileSystem& f) { f.CurrentDirectory(); }},
      {"DriveRoot", Fault::kQuery, [](FileSystem& f) { f.DriveRoot(); }},
      {"FindProgram", Fault::kQuery, [](FileSystem& f) { f.FindProgram("/bin/sh"); }},
      {"Size", Fault::kQuery, [](FileSystem& f) { f.Open("a.dta", OpenMode::kReadOnly)->Size(); }},
  };
  for (const auto& c : cases) {
    for (const bool lasting : {false, true}) {
      SCOPED_TRACE(std::string(c.call) + (lasting ? " from then on" : " once"));
      // A new machine for each pass starts with the fired flag down and its files in place, so
      // fault_fired below speaks of this pass alone.
      TestMachine tm;
      tm.WriteFile("a.dta", "abcdefgh");
      std::filesystem::create_directory(tm.Path("sub"));
      FaultyFileSystem& files = tm.files();
      // Armed only after the files are set up. With 1 the very next call of the kind fails.
      if (lasting)
        files.FailFrom(c.kind, 1);
      else
        files.FailNth(c.kind, 1);
      try {
        c.run(files);
        // ADD_FAILURE records the miss without leaving the test, so the checks below still run for
        // this case.
        ADD_FAILURE() << "did not fail";
      } catch (const PlatformError& error) {
        // The lasting message must carry its suffix; for a single failure the shared beginning is
        // enough.
        EXPECT_NE(std::string(error.what()).find(lasting ? "injected failure (lasting)" : "injected failure"),
                  std::string::npos)
            << error.what();
      }
      EXPECT_TRUE(files.fault_fired());
      // Once, the next call of the kind passes; from then on, it fails too.
      if (c.kind == Fault::kQuery || c.kind == Fault::kList) {
        // Counting goes by kind and not by method, so Exists can stand for every query and
        // ListFiles for every listing. Both leave the directory unchanged and need no open file.
        bool failed_again = false;
        try {
          if (c.kind == Fault::kQuery)
            files.Exists("a.dta");
          else
            files.ListFiles(".");
        } catch (const PlatformError&) {
          failed_again = true;
        }
        EXPECT_EQ(failed_again, lasting);
      }
      // Disarm before the machine goes out of scope, as a lasting fault would otherwise still be
      // armed while it is torn down.
      files.FailNth(c.kind, 0);
    }
  }
}

TEST(FaultyFileSystem, AShortReadIsAFailureNotTheEndOfTheFile) {
  TestMachine tm;
  tm.WriteFile("a.dta", "abcdefghijklmnopqrst");  // two records of 10
  // Once: ReadFully asks again for the rest and gets it.
  tm.files().FailNth(Fault::kShortRead, 1);
  {
    // Records count from 1, so record 2 of length 10 is bytes 10 to 19, the letters k to t.
    RecordFile file = tm.files().OpenRecords("a.dta", OpenMode::kReadOnly, 10);
    const std::vector<std::uint8_t> record = file.Read(2);
    EXPECT_EQ(std::string(record.begin(), record.end()), "klmnopqrst");
  }
  // Without this check the test would also pass if no read had come back short.
  EXPECT_TRUE(tm.files().fault_fired());
  // From then on: the reader is told, instead of taking zeros for the
  // missing bytes or a file cut short for the whole file.
  tm.files().FailFrom(Fault::kShortRead, 1);
  {
    RecordFile file = tm.files().OpenRecords("a.dta", OpenMode::kReadOnly, 10);
    // Record 1 is bytes 0 to 9 of a 20-byte file, so a short answer cannot mean the end here.
    // Asking again does not help either, as each further read is short too.
    EXPECT_THROW(file.Read(1), PlatformError);
  }
  // The fault is still armed, so reading and copying a whole file must also report it instead of
  // returning or writing a shortened result.
  EXPECT_THROW(ReadWholeFile(tm.files(), "a.dta"), PlatformError);
  EXPECT_THROW(CopyFile(tm.files(), "a.dta", "b.dta"), PlatformError);
  tm.files().FailNth(Fault::kShortRead, 0);
  // Past the end is still the end: zeros, no failure.
  RecordFile file = tm.files().OpenRecords("a.dta", OpenMode::kReadOnly, 10);
  // Record 3 would start at byte 20, exactly the file's length. With the fault disarmed, this is
  // the real end, which reads as ten zeros.
  const std::vector<std::uint8_t> past = file.Read(3);
  EXPECT_EQ(past, std::vector<std::uint8_t>(10, 0));
}

}  // namespace
}  // namespace talmero::testing
