#include "common/record_image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "common/asset_files.h"
#include "common/balance_files.h"
#include "common/settings.h"
#include "common/transactions.h"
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

// A program that changes some of the first records of a file reads only
// those; what lies behind them, however long, stays on the disk and is
// named for the service that puts the file in place, which keeps it. The
// image is never written behind the records it holds.
TEST(RecordImageTest, ReadToKeepReadsOnlyTheRecordsAskedForAndKeepsTheRest) {
  TestMachine tm;
  tm.WriteFile("bals.dta", std::string(580, 'b') + "tail");
  tm.WriteFile("short.dta", std::string(25, 's'));
  tm.WriteFile("exact.dta", std::string(580, 'e'));
  {
    RecordFile file = tm.files().OpenRecords("bals.dta", OpenMode::kReadOnly, 10);
    RecordImage image = RecordImage::ReadToKeep(file, 58);
    EXPECT_EQ(image.bytes().size(), 580u);
    ASSERT_TRUE(image.kept_from().has_value());
    EXPECT_EQ(*image.kept_from(), 580u);
    image.Write(58, std::vector<std::uint8_t>(10, 'n'));
    EXPECT_THROW(image.Write(59, std::vector<std::uint8_t>(1, 'n')), std::logic_error);
    file.Close();
    PutInPlace(tm.files(), image.InPlace("bals.dta"));
    EXPECT_EQ(tm.ReadText("bals.dta"), std::string(570, 'b') + std::string(10, 'n') + "tail");
  }
  // A file no longer than the records asked for is read whole, with
  // nothing behind it to keep, and may grow.
  for (const char* name : {"short.dta", "exact.dta"}) {
    RecordFile file = tm.files().OpenRecords(name, OpenMode::kReadOnly, 10);
    RecordImage image = RecordImage::ReadToKeep(file, 58);
    EXPECT_EQ(image.bytes().size(), tm.ReadFile(name).size()) << name;
    EXPECT_FALSE(image.kept_from().has_value()) << name;
    image.Write(60, std::vector<std::uint8_t>(10, 'n'));
    EXPECT_EQ(image.bytes().size(), 600u) << name;
  }
  EXPECT_EQ(CarriedImage(tm.files(), "absent.dta", 10, 58).bytes().size(), 0u);
}

}  // namespace
}  // namespace talmero

namespace talmero {
namespace {

// Each codec writes its whole file and reads back what it wrote; written
// into an image, it keeps whatever the image holds behind its records.
TEST(CodecTest, FilesRoundTripAndKeepWhatLiesBehind) {
  TestMachine tm;
  const YearFile year{"1990/91", "010490"};
  RecordImage carried(kYearRecordLength, std::vector<std::uint8_t>(30, 'x'));
  year.EncodeInto(carried);
  ASSERT_EQ(carried.bytes().size(), 30u);
  EXPECT_EQ(std::string(carried.bytes().begin(), carried.bytes().end()),
            "1990/91  010490   " + std::string(12, 'x'));
  EXPECT_EQ(YearFile::Decode(carried).StartDate, "010490   ");
  EXPECT_EQ(year.Bytes().size(), 18u);

  std::vector<ChequeEntry> entries(3);
  for (int i = 0; i < 3; ++i) entries[static_cast<std::size_t>(i)] = ChequeEntry{{1, 2, 3, 4, 5, static_cast<std::uint8_t>(i)}, 10 + i};
  std::vector<std::uint8_t> chqnos = ChequeFile::Bytes(entries);
  EXPECT_EQ(std::string(chqnos.begin(), chqnos.begin() + 10), std::string("\x04\x00  ******", 10));
  chqnos.resize(32768u * 10u, 0);  // longer than its entries: nothing behind LastRecord is read as a cheque
  tm.WriteFile(kChequesFile, chqnos);
  RecordFile file = tm.files().OpenRecords(kChequesFile, OpenMode::kReadOnly, kChequeRecordLength);
  const ChequeFile read = ChequeFile::Read(file);
  EXPECT_EQ(read.LastRecord, 4);
  EXPECT_EQ(read.entries, entries);

  Balances balances;
  balances.TotalOf(1) = Amount::FromCents(1740000);
  RecordImage bals(kAmountRecordLength, std::vector<std::uint8_t>(600, 'y'));
  balances.EncodeInto(bals, CategoryTotalRecord(1), CategoryTotalRecord(1));
  EXPECT_EQ(Balances::Decode(bals).TotalOf(1), balances.TotalOf(1));
  EXPECT_EQ(bals.bytes()[13 * 10], 'y');  // record 14 as it was
  EXPECT_EQ(bals.bytes()[15 * 10], 'y');  // record 16 as it was
  EXPECT_EQ(bals.bytes().size(), 600u);

  AssetCategoriesFile categories;
  categories.categories[4] = AssetCategoryRecord{"Pictures", 'E'};
  const auto categs = categories.Bytes();
  ASSERT_EQ(categs.size(), 400u);
  EXPECT_EQ(AssetCategoriesFile::Decode(RecordImage(kAssetCategoryRecordLength, categs)).categories[4].AssetCategoryName,
            "Pictures           ");
  EXPECT_FALSE(AssetCategoriesFile::Decode(RecordImage(kAssetCategoryRecordLength, categs)).categories[3].InUse());
}

// A file read whole for inspection: there or not, readable or why not, its
// true size however much of it was read, and records zero-filled past what
// was read.
TEST(FileImageTest, SaysWhetherAFileIsThereWhyItCannotBeReadAndHowLongItIs) {
  TestMachine tm;
  tm.WriteFile("accs.dta", std::vector<std::uint8_t>(25, 'x'));
  tm.MakeDirectory("bals.dta");

  const FileImage absent = ReadImage(tm.files(), "anals.dta", 1000);
  EXPECT_EQ(absent.state, FileImage::State::kAbsent);
  EXPECT_FALSE(absent.present());
  EXPECT_EQ(absent.name, "anals.dta");

  const FileImage directory = ReadImage(tm.files(), "bals.dta", 1000);
  EXPECT_EQ(directory.state, FileImage::State::kUnreadable);
  EXPECT_EQ(directory.reason, "Is a directory");
  EXPECT_TRUE(directory.bytes.empty());

  // Looked up as the programs look names up: in any case.
  const FileImage cut = ReadImage(tm.files(), "ACCS.DTA", 12);
  ASSERT_TRUE(cut.present());
  EXPECT_EQ(cut.size, 25u);
  EXPECT_EQ(cut.bytes.size(), 12u);
  EXPECT_EQ(cut.Records(10), 3);
  EXPECT_EQ(cut.WholeRecords(10), 2);
  const auto second = cut.Record<10>(2);
  EXPECT_EQ(std::count(second.begin(), second.end(), 'x'), 2);  // the rest lies past what was read
  EXPECT_EQ(ImageOf(cut, 10).Record<10>(2), second);

  const FileImage whole = ReadImage(tm.files(), "accs.dta", 1000);
  EXPECT_EQ(whole.bytes.size(), 25u);
}

}  // namespace
}  // namespace talmero
