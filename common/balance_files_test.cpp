/*
 * Pins the stored form of the three data files, so that a change of layout or record numbering
 * fails here. Expected bytes and offsets are written out by hand, and files made on a TestMachine
 * are read back both raw and through the RecordFile functions. Short, empty and zero-filled files
 * are covered as well as full ones.
 */
#include "common/balance_files.h"

#include <gtest/gtest.h>

#include "platform/testing/test_machine.h"

namespace talmero {
namespace {

using testing::Bytes;
using testing::TestMachine;

TEST(BalanceFilesTest, AmountRecordLayout) {
  const struct {
    std::int64_t units;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {123400, {0x08, 0xE2, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x20}},
      {12345678900, {0x34, 0x1C, 0xDC, 0xDF, 0x02, 0x00, 0x00, 0x00, 0x20, 0x20}},
      {-10000, {0xF0, 0xD8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x20, 0x20}},
  };
  // Each direction is checked against the literal bytes, so a mistake made alike in packing and
  // unpacking cannot cancel out.
  for (const auto& c : cases) {
    const AmountRecord record = PackAmountRecord(Amount::FromUnits(c.units));
    EXPECT_EQ(std::vector<std::uint8_t>(record.begin(), record.end()), c.bytes) << c.units;
    EXPECT_EQ(UnpackAmountRecord(c.bytes).units(), c.units);
  }
}

TEST(BalanceFilesTest, RecordNumbers) {
  EXPECT_EQ(AnalysisRecord(3, 7), 67);
  // The last month and category must land exactly on kAnalysisRecords: 30 * 11 + 30 = 360.
  EXPECT_EQ(AnalysisRecord(12, 30), 360);
  EXPECT_EQ(AnalysisRecord(1, 1), 1);
  EXPECT_EQ(CurrentBalanceRecord(8), 52);
  EXPECT_EQ(CategoryTotalRecord(1), 15);
  EXPECT_EQ(StartBalanceRecord(14), 14);
}

TEST(BalanceFilesTest, WritingRecordOneGivesTheTenBytesAtOffsetZero) {
  TestMachine tm;
  RecordFile bals = tm.files().OpenRecords(kBalancesFile, OpenMode::kReadWrite, kAmountRecordLength);
  // 1234 cents are 123400 units, 100 to the cent, hence the same bytes as the first case of
  // AmountRecordLayout.
  WriteAmount(bals, 1, Amount::FromCents(1234));
  bals.Close();
  EXPECT_EQ(tm.ReadFile(kBalancesFile),
            (std::vector<std::uint8_t>{0x08, 0xE2, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x20}));
}

TEST(BalanceFilesTest, ShortFilesReadAsZeros) {
  TestMachine tm;
  std::vector<std::uint8_t> bals;
  // Twenty records hold the 14 start balances and the totals of categories 1 to 6; the file ends
  // before category 7.
  for (int n = 1; n <= 20; ++n) {
    const AmountRecord r = PackAmountRecord(Amount::FromUnits(n));
    bals.insert(bals.end(), r.begin(), r.end());
  }
  tm.WriteFile(kBalancesFile, bals);
  RecordFile file = tm.files().OpenRecords(kBalancesFile, OpenMode::kReadOnly, kAmountRecordLength);
  const Balances balances = ReadBalances(file);
  EXPECT_EQ(balances.StartOf(14).units(), 14);
  EXPECT_EQ(balances.TotalOf(6).units(), 20);
  EXPECT_EQ(balances.TotalOf(7).units(), 0);
  EXPECT_EQ(balances.CurrentOf(1).units(), 0);

  tm.WriteFile(kAnalysisFile, std::vector<std::uint8_t>(5, 0xFF));  // a truncated first record
  RecordFile anals = tm.files().OpenRecords(kAnalysisFile, OpenMode::kReadOnly, kAmountRecordLength);
  const MonthlyAnalysis analysis = ReadAnalysis(anals);
  // The five bytes present are the low ones and the missing three count as zero, so the amount is
  // positive, not -1.
  EXPECT_EQ(analysis.At(1, 1).units(), 0xFFFFFFFFFF);
  EXPECT_EQ(analysis.At(12, 30).units(), 0);
}

TEST(BalanceFilesTest, BalancesAndAnalysisRoundTripAsWholeRecords) {
  TestMachine tm;
  Balances balances;
  // Start balances, totals and current balances get values that never coincide, so a record stored
  // in the wrong place shows up.
  for (int n = 1; n <= 14; ++n) balances.StartOf(n) = Amount::FromUnits(n), balances.CurrentOf(n) = Amount::FromUnits(-n);
  for (int c = 1; c <= 30; ++c) balances.TotalOf(c) = Amount::FromUnits(100 + c);
  MonthlyAnalysis analysis;
  analysis.At(3, 7) = Amount::FromCents(-500);
  {
    // The inner scope ends this RecordFile before the file is read back below.
    RecordFile bals = tm.files().OpenRecords(kBalancesFile, OpenMode::kReadWrite, kAmountRecordLength);
    WriteBalances(bals, balances);
  }
  tm.WriteFile(kAnalysisFile, analysis.Bytes());
  // Writing record by record and building the whole file in memory must give identical bytes.
  EXPECT_EQ(balances.Bytes(), tm.ReadFile(kBalancesFile));
  const auto bytes = tm.ReadFile(kBalancesFile);
  ASSERT_EQ(bytes.size(), 580u);
  EXPECT_EQ(bytes[44 * 10], 0xFF);  // record 45: current balance of account 1, -1
  EXPECT_EQ(bytes[579], ' ');
  const auto months = tm.ReadFile(kAnalysisFile);
  ASSERT_EQ(months.size(), 3600u);
  // Month 3, category 7 is record 67, which starts at byte 660; -500 cents are -50000 units.
  EXPECT_EQ(UnpackAmountRecord(std::span(months).subspan(66 * 10, 10)).units(), -50000);
  RecordFile bals = tm.files().OpenRecords(kBalancesFile, OpenMode::kReadOnly, kAmountRecordLength);
  const Balances read = ReadBalances(bals);
  for (int n = 1; n <= 58; ++n) EXPECT_EQ(read.Record(n), balances.Record(n)) << n;
}

TEST(BalanceFilesTest, HeadingsAndTheHeadingsTest) {
  TestMachine tm;
  // The first name fills its 20 bytes with blanks; the second stops after 7, so its other 13 read
  // as zero bytes, not blanks.
  tm.WriteFile(kHeadingsFile, std::string("Current Account     Deposit"));
  RecordFile heads = tm.files().OpenRecords(kHeadingsFile, OpenMode::kReadOnly, kHeadingLength);
  EXPECT_TRUE(HasHeadings(heads));
  EXPECT_EQ(ReadHeading(heads, 1), "Current Account     ");
  EXPECT_EQ(ReadHeading(heads, 2), std::string("Deposit") + std::string(13, '\0'));
  EXPECT_EQ(ReadHeading(heads, 44), std::string(20, '\0'));

  tm.WriteFile("empty.dat", "");
  RecordFile empty = tm.files().OpenRecords("empty.dat", OpenMode::kReadOnly, kHeadingLength);
  EXPECT_FALSE(HasHeadings(empty));
  // The length 6 is needed: without it the string would end at the first zero byte and the file
  // would be empty.
  tm.WriteFile("zeros.dat", std::string("\0\0Name", 6));
  RecordFile zeros = tm.files().OpenRecords("zeros.dat", OpenMode::kReadOnly, kHeadingLength);
  EXPECT_FALSE(HasHeadings(zeros));
}

}  // namespace
}  // namespace talmero
