/*
 * Runs the whole program on a TestMachine and judges it from outside: by the bytes of YEAR.dta,
 * the captured screens, the sounds and the program started at the end. The keys are queued before
 * the run, with captures placed between them, so each test is a script that must match the order
 * in which the program asks. YEAR.dta is written as a nine-byte label followed by the date record.
 */
#include "yearstart/yearstart.h"

#include <gtest/gtest.h>

#include <optional>

#include "common/bytes.h"
#include "common/settings.h"
#include "platform/testing/screen_dump.h"
#include "platform/testing/test_machine.h"
#include "testing/settings_file.h"

namespace talmero {
namespace {

using testing::TestMachine;

constexpr int kNormalFore = 15, kNormalBack = 1, kTitleFore = 14, kTitleBack = 4, kMessageFore = 0,
              kMessageBack = 7;

// config.dat with the colours above and ProgramDir "C:\TALMERO\".
std::vector<std::uint8_t> Settings() {
  return testing::SettingsFile({kNormalFore, kNormalBack, kTitleFore, kTitleBack, kMessageFore, kMessageBack,
                               0, 3, 15, 5});
}

class YearstartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tm.WriteFile("config.dat", Settings());
    tm.WriteProgram(tm.root() + "/TALMERO/talmero");
  }
  void WriteYear(const std::string& label, const std::string& date) {
    // "1990/91" gets two blanks, so the date starts at byte 9. The label must not be longer than
    // 9: the subtraction is unsigned and would wrap to a huge count.
    tm.WriteFile("YEAR.dta", label + std::string(9 - label.size(), ' ') + date);
  }
  int Run() { return RunYearstart(tm.machine()); }
  std::string Text(int row, int col, int count) { return tm.console().TextAt(row, col, count); }
  void ExpectStartedMain() {
    // ASSERT leaves this helper before the empty optional is read, but the calling test goes on.
    ASSERT_TRUE(tm.process().started_program.has_value()) << tm.errors();
    EXPECT_EQ(*tm.process().started_program, tm.root() + "/TALMERO/talmero");
    EXPECT_EQ(*tm.process().started_in, tm.accounts());
  }
  TestMachine tm;
};

using testing::TextOf;

TEST_F(YearstartTest, ShowsTheDialogueTakesADateAndRewritesRecordTwo) {
  WriteYear("1990/91", "010490   ");
  ScreenImage entry, invalid, confirm;
  // 1997 is not a leap year, so 29 February is refused and "x" answers the notice; 1996 is one,
  // and the same day is taken. Each capture holds the screen as it stands when the keys before it
  // are used up.
  tm.keys().Capture(&entry).Type("290297\r").Capture(&invalid).Type("x").Type("290296\r").Capture(&confirm).Type("Y");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(tm.ReadText("YEAR.dta"), "1990/91  290296   ");
  ExpectStartedMain();

  // The dialogue as it waits for the first digit, after an invalid date, at
  // the question, and the closing window over it.
  testing::ExpectScreen(entry, "tests/screens/yearstart-date.dump");
  testing::ExpectScreen(invalid, "tests/screens/yearstart-invalid-date.dump");
  testing::ExpectScreen(confirm, "tests/screens/yearstart-confirm.dump");
  testing::ExpectScreen(tm.console(), "tests/screens/yearstart-please-wait.dump");
  EXPECT_EQ(tm.speaker().events.size(), 3u);  // one chirp for the invalid date
}

TEST_F(YearstartTest, APasteIsTakenAsIfTyped) {
  // 1000 letters pasted into the date field, each refused with its chirp, then the date with
  // letters between its digits: the digits are taken, every refused key is refused on its own
  // (the terminal's speaker rings once for the run), and the date is written.
  WriteYear("1990/91", "010490   ");
  std::string paste(1000, 'x');
  for (char digit : std::string("290296")) paste += std::string("q") + digit;
  tm.keys().Type(paste + "\rY");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(tm.ReadText("YEAR.dta"), "1990/91  290296   ");
  ExpectStartedMain();
  // The 1000 letters and the 6 between the digits are each refused, at three speaker events a
  // chirp.
  EXPECT_EQ(tm.speaker().events.size(), 3u * 1006);
}

TEST_F(YearstartTest, EntryPaths) {
  // In the keys, "~" is F1 and "\r" ends the entry. In "310490\r ~" the blank only dismisses the
  // notice about 31 April, and F1 then abandons the next entry. The seventh digit of "0104917" is
  // dropped, leaving 010491. With an empty record 2 the file holds 9 bytes before the run and 18
  // after it.
  const struct {
    const char* name;
    std::string label, date;  // YEAR.dta as stored
    std::string keys;
    std::string after;        // YEAR.dta afterwards
  } cases[] = {
      {"four digits forming a valid day and month", "1990/91", "010490   ", "3112\ry",
       "1990/91  3112     "},
      {"no to the confirmation asks again", "1990/91", "010490   ", "150590\rn150690\rY", "1990/91  150690   "},
      {"F1 before any digit", "1990/91", "010490   ", "~", "1990/91  010490   "},
      {"F1 in the middle of the entry", "1990/91", "010490   ", "15~", "1990/91  010490   "},
      {"F1 after an invalid date", "1990/91", "010490   ", "310490\r ~", "1990/91  010490   "},
      {"a seventh digit is refused", "1990/91", "010490   ", "0104917\ry", "1990/91  010491   "},
      {"an empty record 2", "1990/91", "", "010490\ry", "1990/91  010490   "},
  };
  for (const auto& c : cases) {
    // A machine for each case, so that no file, key or started program carries over from the case
    // before.
    TestMachine fresh;
    fresh.WriteFile("config.dat", Settings());
    fresh.WriteProgram(fresh.root() + "/TALMERO/talmero");
    fresh.WriteFile("YEAR.dta", c.label + std::string(9 - c.label.size(), ' ') + c.date);
    fresh.keys().Type(c.keys);
    EXPECT_EQ(RunYearstart(fresh.machine()), 0) << c.name << fresh.errors();
    EXPECT_EQ(fresh.ReadText("YEAR.dta"), c.after) << c.name;
    EXPECT_TRUE(fresh.process().started_program.has_value()) << c.name;
    // Keys left over would mean that the program ended sooner than the script expects.
    EXPECT_TRUE(fresh.keys().empty()) << c.name;
  }
}

TEST_F(YearstartTest, NoToTheConfirmationClearsTheFieldAndKeepsTheOldDate) {
  WriteYear("1990/91", "010490   ");
  ScreenImage again;
  tm.keys().Type("150590\rn").Capture(&again).Type("~");
  Run();
  // Column 52 is where both dates start: the new one on row 11 is wiped, and the old one on row 9
  // is still shown.
  EXPECT_EQ(TextOf(again, 11, 52, 6), "      ");
  EXPECT_EQ(TextOf(again, 9, 52, 6), "010490");
  EXPECT_EQ(TextOf(again, 13, 20, 42), std::string(42, ' '));
}

TEST_F(YearstartTest, AnEmptyStartDateShowsAsSixEmptyCells) {
  WriteYear("1990/91", "");
  ScreenImage entry;
  tm.keys().Capture(&entry).Type("~");
  Run();
  // The missing record shows as character 0, not as blanks; the title background proves that the
  // six cells were printed.
  for (int c = 52; c < 58; ++c) {
    EXPECT_EQ(entry.at(9, c).ch, 0) << c;
    EXPECT_EQ(entry.at(9, c).back, kTitleBack) << c;
  }
}

TEST_F(YearstartTest, WithoutDataItSaysSoAndWritesNothing) {
  const struct {
    const char* name;
    std::optional<std::string> year;  // nullopt: no YEAR.dta
  } cases[] = {
      {"absent year file", std::nullopt},
      {"empty year file", ""},
      {"blank label", "         010490   "},
      {"zero bytes", std::string(18, '\0')},
      {"label 0000", "0000     010490   "},
  };
  for (const auto& c : cases) {
    TestMachine fresh;
    fresh.WriteFile("config.dat", Settings());
    fresh.WriteProgram(fresh.root() + "/TALMERO/talmero");
    // An absent file is left absent, and ReadText is then expected to give an empty text, the same
    // as for the empty file.
    if (c.year) fresh.WriteFile("YEAR.dta", *c.year);
    ScreenImage notice;
    fresh.keys().Capture(&notice).Type("x");
    EXPECT_EQ(RunYearstart(fresh.machine()), 0) << c.name;
    EXPECT_EQ(TextOf(notice, 10, 33, 15), " NO DATA FILES ") << c.name;
    EXPECT_EQ(notice.at(10, 33).fore, kTitleFore) << c.name;
    EXPECT_EQ(TextOf(notice, 12, 33, 15), " Press any key ") << c.name;
    EXPECT_EQ(notice.at(12, 33).back, kMessageBack) << c.name;
    // The top left corner of the box, where ShowNoData draws it.
    EXPECT_EQ(TextOf(notice, 7, 26, 1), "\xD5") << c.name;
    EXPECT_EQ(fresh.ReadText("YEAR.dta"), c.year.value_or("")) << c.name;
    EXPECT_TRUE(fresh.process().started_program.has_value()) << c.name;
  }
}

TEST_F(YearstartTest, FailuresEndWithTheReportAndWithoutTheMainProgram) {
  // The year file is a directory.
  tm.MakeDirectory("YEAR.dta");
  EXPECT_EQ(Run(), 1);
  EXPECT_NE(tm.errors().find("\"YEAR.dta\": Is a directory"), std::string::npos) << tm.errors();
  EXPECT_FALSE(tm.process().started_program.has_value());

  // The write of the new date fails (a full disk, say).
  TestMachine full;
  full.WriteFile("config.dat", Settings());
  full.WriteProgram(full.root() + "/TALMERO/talmero");
  full.WriteFile("YEAR.dta", "1990/91  010490   ");
  full.settings().snapshots = 0;  // the program's own write (the snapshot's are tested with it)
  // With snapshots off, the first write is the one to YEAR.dta.new. It fails before the new file
  // takes the old one's place, so YEAR.dta keeps its date.
  full.files().FailNth(testing::Fault::kWrite, 1);
  full.keys().Type("290296\ry");
  EXPECT_EQ(RunYearstart(full.machine()), 1);
  EXPECT_NE(full.errors().find("write \"YEAR.dta.new\""), std::string::npos) << full.errors();
  EXPECT_EQ(full.ReadText("YEAR.dta"), "1990/91  010490   ");
  EXPECT_FALSE(full.process().started_program.has_value());

  // The main program is missing.
  TestMachine lost;
  lost.WriteFile("config.dat", Settings());
  lost.WriteFile("YEAR.dta", "1990/91  010490   ");
  // F1 abandons the entry, so nothing is written and the only thing left to fail is the start of
  // the main program.
  lost.keys().Type("~");
  EXPECT_EQ(RunYearstart(lost.machine()), 1);
  EXPECT_NE(lost.errors().find("cannot start the program \"" + lost.programs() + "/talmero\""), std::string::npos)
      << lost.errors();
}

}  // namespace
}  // namespace talmero
