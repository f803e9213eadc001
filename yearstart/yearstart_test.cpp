#include "yearstart/yearstart.h"

#include <gtest/gtest.h>

#include "common/bytes.h"
#include "common/settings.h"
#include "platform/testing/test_machine.h"

namespace talmero {
namespace {

using testing::Bytes;
using testing::SoundEvent;
using testing::TestMachine;

constexpr int kNormalFore = 15, kNormalBack = 1, kTitleFore = 14, kTitleBack = 4, kMessageFore = 0,
              kMessageBack = 7;

// config.dat with the colours above and ProgramDir "C:\TALMERO\".
std::vector<std::uint8_t> Settings() {
  std::vector<std::uint8_t> bytes(kSettingsRecordLength, ' ');
  const int colours[10] = {kNormalFore, kNormalBack, kTitleFore, kTitleBack, kMessageFore, kMessageBack, 0, 3, 15, 5};
  for (int i = 0; i < 10; ++i) PutInt16(bytes, static_cast<std::size_t>(2 * i), colours[i]);
  PutText(bytes, kProgramDirOffset, kProgramDirWidth, "C:\\TALMERO\\");
  return bytes;
}

class YearstartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tm.WriteFile("config.dat", Settings());
    tm.WriteProgram(tm.root() + "/TALMERO/talmero");
  }
  void WriteYear(const std::string& label, const std::string& date) {
    tm.WriteFile("YEAR.dta", label + std::string(9 - label.size(), ' ') + date);
  }
  int Run() { return RunYearstart(tm.machine()); }
  std::string Text(int row, int col, int count) { return tm.console().TextAt(row, col, count); }
  void ExpectColours(int row, int col, int count, int fore, int back) {
    for (int c = col; c < col + count; ++c) {
      EXPECT_EQ(tm.console().CellAt(row, c).fore, fore) << "row " << row << " col " << c;
      EXPECT_EQ(tm.console().CellAt(row, c).back, back) << "row " << row << " col " << c;
    }
  }
  void ExpectStartedMain() {
    ASSERT_TRUE(tm.process().started_program.has_value()) << tm.errors();
    EXPECT_EQ(*tm.process().started_program, tm.root() + "/TALMERO/talmero");
    EXPECT_EQ(*tm.process().started_in, tm.accounts());
  }
  TestMachine tm;
};

TEST_F(YearstartTest, ShowsTheDialogueAndRewritesRecordTwo) {
  WriteYear("1990/91", "010490   ");
  tm.keys().Type("290296").Type("\r").Type("Y");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(tm.ReadText("YEAR.dta"), "1990/91  290296   ");
  ExpectStartedMain();
  // The closing window stands over the dialogue.
  EXPECT_EQ(Text(9, 30, 19), "   Please wait     ");
  ExpectColours(9, 30, 19, kMessageFore, kMessageBack);
  EXPECT_EQ(Text(6, 29, 21), "\xD5\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD");
  // The dialogue window and its title, outside the closing window.
  EXPECT_EQ(Text(4, 15, 1), "\xD5");
  EXPECT_EQ(Text(4, 66, 1), "\xB8");
  EXPECT_EQ(Text(15, 15, 1), "\xD4");
  EXPECT_EQ(Text(9, 20, 5), " Star");
  EXPECT_EQ(Text(11, 20, 5), " Ente");
  ExpectColours(11, 20, 5, 15 /* HighlightFore is 15 unless NormalFore is 15 */ - 1, kNormalBack);
  // The new date was echoed in the normal colours at columns 52 to 57.
  EXPECT_EQ(Text(11, 52, 6), "290296");
  ExpectColours(11, 52, 6, kNormalFore, kNormalBack);
  EXPECT_EQ(Text(13, 54, 1), "Y");
}

}  // namespace
}  // namespace talmero
