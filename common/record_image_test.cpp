#include "common/record_image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "platform/error.h"
#include "platform/testing/test_machine.h"

namespace talmero {
namespace {

using testing::TestMachine;

TEST(RecordImageTest, ReadsZerosPastTheEndAndWritesExtendWithAZeroGap) {
  RecordImage image(10, std::vector<std::uint8_t>(15, 'a'));
  EXPECT_EQ(image.RecordCount(), 2);
  const auto second = image.Record<10>(2);
  EXPECT_EQ(std::count(second.begin(), second.begin() + 5, 'a'), 5);
  EXPECT_EQ(std::count(second.begin() + 5, second.end(), 0), 5);
  EXPECT_EQ(image.Record<10>(7), (std::array<std::uint8_t, 10>{}));
  EXPECT_EQ(image.Record<10>(0), (std::array<std::uint8_t, 10>{}));

  const std::array<std::uint8_t, 4> data = {1, 2, 3, 4};
  image.Write(4, data);
  ASSERT_EQ(image.bytes().size(), 34u);
  EXPECT_EQ(std::count(image.bytes().begin() + 15, image.bytes().begin() + 30, 0), 15);
  EXPECT_EQ(image.bytes()[33], 4);
  image.Write(1, data);  // within the image: nothing moves behind it
  EXPECT_EQ(image.bytes().size(), 34u);
  EXPECT_EQ(image.bytes()[4], 'a');
}

TEST(RecordImageTest, ReadFirstTakesOnlyTheRecordsAskedFor) {
  TestMachine tm;
  tm.WriteFile("bals.dta", std::vector<std::uint8_t>(1000, 7));
  RecordFile file = tm.files().OpenRecords("bals.dta", OpenMode::kReadOnly, 10);
  EXPECT_EQ(RecordImage::ReadFirst(file, 58).bytes().size(), 580u);
  EXPECT_EQ(RecordImage::ReadFirst(file, 200).bytes().size(), 1000u);  // never longer than the file
  EXPECT_TRUE(RecordImage::ReadFirst(file, 0).bytes().empty());
}

TEST(RecordImageTest, RangeReadsZerosPastTheEnd) {
  TestMachine tm;
  tm.WriteFile("accs.dta", std::string(54, 'h') + std::string(20, 'a'));
  RecordFile file = tm.files().OpenRecords("accs.dta", OpenMode::kReadOnly, 54);
  const auto bytes = RecordImage::ReadRange(file, 2, 3);
  ASSERT_EQ(bytes.size(), 108u);
  EXPECT_EQ(std::count(bytes.begin(), bytes.begin() + 20, 'a'), 20);
  EXPECT_EQ(std::count(bytes.begin() + 20, bytes.end(), 0), 88);
  EXPECT_TRUE(RecordImage::ReadRange(file, 2, 1).empty());
  EXPECT_THROW(RecordImage::ReadRange(file, 0, 1), PlatformError);
}

// No reader allocates more than a record file can hold, however long the
// file is.
TEST(RecordImageTest, AFileLongerThanRecordNumbersReachIsRefusedBeforeItIsRead) {
  TestMachine tm;
  tm.WriteFile("accs.dta", "");
  ASSERT_EQ(::truncate(tm.Path("accs.dta").c_str(), std::int64_t{3} << 30), 0);  // sparse: no space taken
  RecordFile accs = tm.files().OpenRecords("accs.dta", OpenMode::kReadOnly, 54);
  try {
    RecordImage::ReadAll(accs, "sort");
    ADD_FAILURE() << "read";
  } catch (const PlatformError& error) {
    EXPECT_STREQ(error.what(), "sort \"accs.dta\": the file holds more than 32767 records");
  }
  tm.WriteFile("full.dta", std::vector<std::uint8_t>(32767u * 10u, 7));
  RecordFile full = tm.files().OpenRecords("full.dta", OpenMode::kReadOnly, 10);
  EXPECT_EQ(RecordImage::ReadAll(full).bytes().size(), 32767u * 10u);
}

}  // namespace
}  // namespace talmero
