#include "amend/amend.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/balance_files.h"
#include "platform/testing/test_machine.h"
#include "tools/demo.h"

namespace talmero {
namespace {

using testing::TestMachine;

// The demo accounts' colours.
constexpr int kMessageFore = 0, kMessageBack = 7;

class AmendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteDemoAccounts(tm.files(), DemoOptions{});
    tm.WriteProgram(tm.root() + "/TALMERO/talmero");
    before = Files();
  }
  // Every file of the accounts directory with its bytes.
  std::map<std::string, std::vector<std::uint8_t>> Files() {
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const std::string& name : tm.files().ListFiles(".")) files[name] = tm.ReadFile(name);
    return files;
  }
  int Run() { return RunAmend(tm.machine()); }
  std::string Text(int row, int col, int count) { return tm.console().TextAt(row, col, count); }
  void ExpectStartedMain() {
    ASSERT_TRUE(tm.process().started_program.has_value()) << tm.errors();
    EXPECT_EQ(*tm.process().started_program, tm.root() + "/TALMERO/talmero");
    EXPECT_EQ(*tm.process().started_in, tm.accounts());
    // The main program starts with light grey on black in force.
    EXPECT_EQ(tm.console().fore(), 7);
    EXPECT_EQ(tm.console().back(), 0);
    EXPECT_TRUE(tm.keys().empty());
  }
  Amount Balance(int record) {
    const auto bytes = tm.ReadFile("bals.dta");
    return UnpackAmountRecord(std::span(bytes).subspan(static_cast<std::size_t>(record - 1) * 10, 10));
  }

  TestMachine tm;
  std::map<std::string, std::vector<std::uint8_t>> before;
};

TEST_F(AmendTest, ChangesOneStartBalanceAndReturnsToTheMainProgram) {
  const Amount current = Balance(46);
  // Year and date kept, account 1 kept, account 2 becomes 4000, the rest kept, then yes.
  tm.keys().Type("\r\r\r4000\r");
  for (int a = 3; a <= 14; ++a) tm.keys().Type("\r");
  tm.keys().Type("y");
  EXPECT_EQ(Run(), 0);
  ExpectStartedMain();
  EXPECT_EQ(Balance(2), Amount::FromCents(400000));
  EXPECT_EQ(Balance(46), current + Amount::FromCents(400000 - 350000));
  // Only the two records changed.
  auto after = Files();
  auto expected = before["bals.dta"];
  const AmountRecord start = PackAmountRecord(Balance(2));
  const AmountRecord now = PackAmountRecord(Balance(46));
  std::copy(start.begin(), start.end(), expected.begin() + 10);
  std::copy(now.begin(), now.end(), expected.begin() + 450);
  EXPECT_EQ(after["bals.dta"], expected);
  after.erase("bals.dta");
  before.erase("bals.dta");
  EXPECT_EQ(after, before);
  EXPECT_EQ(Text(11, 34, 13), " Please wait ");
}

TEST_F(AmendTest, F2AtOnceRewritesEverythingAsItWas) {
  tm.keys().Extended(scan::kF2);
  EXPECT_EQ(Run(), 0);
  ExpectStartedMain();
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(Text(11, 34, 13), " Please wait ");
  EXPECT_EQ(tm.console().CellAt(11, 34).fore, kMessageFore);
  EXPECT_EQ(tm.console().CellAt(11, 34).back, kMessageBack);
}

// The amendment reads records 1 to 58 of bals.dta: a file padded past what
// record numbers reach is amended all the same, and what lies behind the 58
// records goes back as it was.
TEST_F(AmendTest, F2OnABalanceFileLongerThanRecordNumbersReachKeepsItWhole) {
  std::vector<std::uint8_t> bals = tm.ReadFile("bals.dta");
  bals.resize(32768u * 10u, 0);
  bals[32768u * 10u - 1] = 'z';
  tm.WriteFile("bals.dta", bals);
  before = Files();
  tm.keys().Extended(scan::kF2);
  EXPECT_EQ(Run(), 0) << tm.errors();
  ExpectStartedMain();
  EXPECT_EQ(Files(), before);
}

TEST_F(AmendTest, F1AtOnceWritesNothing) {
  const int writes = tm.files().writes();
  tm.keys().Extended(scan::kF1);
  EXPECT_EQ(Run(), 0);
  ExpectStartedMain();
  EXPECT_EQ(tm.files().writes(), writes);
  EXPECT_EQ(Files(), before);
  // No closing window after an abandoned screen.
  EXPECT_NE(Text(11, 34, 13), " Please wait ");
}

TEST_F(AmendTest, AnEmptyHeadingsFileShowsTheMessageAndChangesNothing) {
  tm.WriteFile("HEADS.dat", "");
  before = Files();
  tm.keys().Type("x");
  EXPECT_EQ(Run(), 0);
  ExpectStartedMain();
  EXPECT_EQ(Text(6, 28, 18), " No Headings File ");
  EXPECT_EQ(Text(13, 33, 15), " Press any key ");
  EXPECT_EQ(Files(), before);
}

TEST_F(AmendTest, AnAbsentHeadingsFileEndsWithTheErrorReport) {
  tm.files().Remove("HEADS.dat");
  before = Files();
  EXPECT_EQ(Run(), 1);
  EXPECT_FALSE(tm.process().started_program.has_value());
  EXPECT_NE(tm.errors().find("HEADS.dat"), std::string::npos) << tm.errors();
  EXPECT_EQ(Files(), before);
}

}  // namespace
}  // namespace talmero
