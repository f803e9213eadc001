// The power-loss double keeps a file's length as it keeps its bytes: a cut
// to length is lost with the power until the file is synced. A file renamed
// while it is open is synced where it now is.
#include "platform/testing/power_loss_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/testing/test_machine.h"

namespace talmero::testing {
namespace {

TEST(PowerLossFileSystem, ACutToLengthIsOnTheDiskOnlyOnceSynced) {
  for (const Loss loss : kEveryLoss) {
    SCOPED_TRACE(NameOf(loss));
    TestMachine tm;
    tm.WriteFile("a.IND", "0123456789");
    tm.WriteFile("b.IND", "0123456789");
    ::sync();
    {
      PowerLossFileSystem power(tm.files());
      auto a = power.Open("a.IND", OpenMode::kReadWrite);
      a->Truncate(4);
      a->Sync();
      auto b = power.Open("b.IND", OpenMode::kReadWrite);
      b->Truncate(4);
      b->StartSync();  // not a sync: nothing is on the disk for it
      power.CutPowerAt(1);
      EXPECT_THROW(b->Truncate(2), PowerLost);
      power.LoseUnsynced(loss);
    }
    EXPECT_EQ(tm.ReadText("a.IND"), "0123");
    // A torn write leaves the new length with the old bytes in it.
    EXPECT_EQ(tm.ReadText("b.IND"), loss == Loss::kWritesTorn ? "0123" : "0123456789");
  }
}

// A file written over where it is (kWriteOver), renamed over another in the
// directory above and then synced: its bytes are on the disk under the new
// name once that directory is synced too; before, the disk holds the old
// entries, each with what it held.
TEST(PowerLossFileSystem, AFileRenamedWhileOpenIsSyncedUnderItsNewName) {
  for (const bool directory_synced : {false, true}) {
    SCOPED_TRACE(directory_synced ? "the directory synced" : "the directory not synced");
    TestMachine tm;
    tm.MakeDirectory("OLD");
    tm.WriteFile("OLD/spare.IND", "retired");
    tm.WriteFile("a.IND", "current");
    ::sync();
    {
      PowerLossFileSystem power(tm.files());
      auto spare = power.Open("OLD/spare.IND", OpenMode::kWriteOver);
      spare->WriteAt(0, Bytes("renewed"));
      power.RenameWithoutSync("OLD/spare.IND", "a.IND");
      spare->Sync();
      spare->Close();
      if (directory_synced) power.SyncDirectory(".");
      power.LoseUnsynced(Loss::kUnsyncedLost);
    }
    EXPECT_EQ(tm.ReadText("a.IND"), directory_synced ? "renewed" : "current");
    if (!directory_synced) {
      EXPECT_EQ(tm.ReadText("OLD/spare.IND"), "retired");
    }
  }
}

}  // namespace
}  // namespace talmero::testing
