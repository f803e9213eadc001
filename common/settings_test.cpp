/*
 * Covers the settings record, the year file and the program frame that runs a utility from
 * start-up to its return to the main program. The tests put files and keys into a TestMachine,
 * then either call the routines on a Context or pass a function to RunProgram, which supplies the
 * Context and turns failures into an exit status and a report. What counts is then read from the
 * Context, from the bytes in the files, or from the recorded errors and started program.
 */
#include "common/frame.h"

#include <gtest/gtest.h>

#include "common/amount.h"
#include "common/bytes.h"
#include "platform/error.h"
#include "platform/testing/test_machine.h"
#include "testing/settings_file.h"

namespace talmero {
namespace {

using testing::Bytes;
using testing::TestMachine;

// The colours are 1 to 10 in record order, so a decoded value tells which position it was read
// from: MessageBack is the sixth and must be 6. 'P' marks the printer area that begins at byte 20.
std::vector<std::uint8_t> SettingsWith(const std::string& program_dir) {
  return testing::SettingsFile({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, program_dir, 'P');
}

TEST(SettingsTest, ReadSettingsDecodesTheRecordAndTrimsTheProgramDirectory) {
  const struct {
    std::string program_dir;
    std::string program_path;
  } cases[] = {
      {"C:\\TALMERO\\", "C:\\TALMERO\\"},
      {"C:\\MY ACCTS\\", "C:\\MY ACCTS\\"},
      {"", ""},
      {"/opt/talmero/", "/opt/talmero/"},
  };
  for (const auto& c : cases) {
    TestMachine tm;
    tm.WriteFile(kSettingsFile, SettingsWith(c.program_dir));
    Context context(tm.machine());
    ReadSettings(context);
    EXPECT_EQ(context.ProgramPath, c.program_path);
    // The program name is appended without a separator, so the trimmed path has to keep its own
    // trailing slash or backslash.
    EXPECT_EQ(context.ProgramPath + kMainProgram, c.program_path + "talmero");
    EXPECT_EQ(context.Settings.NormalFore, 1);
    EXPECT_EQ(context.Settings.NormalBack, 2);
    EXPECT_EQ(context.Settings.TitleFore, 3);
    EXPECT_EQ(context.Settings.MessageBack, 6);
    EXPECT_EQ(context.Settings.Value2Back, 10);
    EXPECT_EQ(context.Settings.bytes[20], 'P');
    // Read only: the file is as it was.
    EXPECT_EQ(tm.ReadFile(kSettingsFile), SettingsWith(c.program_dir));
  }
}

TEST(SettingsTest, AnAbsentSettingsFileIsCreatedEmptyAndReadsAsZeros) {
  TestMachine tm;
  Context context(tm.machine());
  ReadSettings(context);
  EXPECT_TRUE(tm.FileExists(kSettingsFile));
  // Reading gives zeros, yet no zeros are written back: the new file stays at length 0.
  EXPECT_EQ(tm.ReadFile(kSettingsFile).size(), 0u);
  EXPECT_EQ(context.Settings.NormalFore, 0);
  EXPECT_EQ(context.Settings.TitleBack, 0);
  EXPECT_EQ(context.ProgramPath, "");
}

TEST(SettingsTest, HighlightForeIsYellowOnlyForWhiteText) {
  // 14 and 16 are the neighbours of the one value that is treated differently.
  for (int fore : {0, 7, 14, 16, -1}) {
    SettingsRecord s;
    s.NormalFore = fore;
    EXPECT_EQ(HighlightFore(s), 15) << fore;
  }
  SettingsRecord white;
  white.NormalFore = 15;
  EXPECT_EQ(HighlightFore(white), 14);
}

TEST(YearFileTest, RecordsAreWrittenWholeAndBlankPadded) {
  TestMachine tm;
  {
    // The inner scope ends the RecordFile before the file's contents are compared.
    RecordFile year = tm.files().OpenRecords(kYearFile, OpenMode::kReadWrite, kYearRecordLength);
    WriteYearRecord(year, 2, "3112");
  }
  // Record 2 starts at byte 9, so writing it alone leaves nine zero bytes for record 1.
  EXPECT_EQ(tm.ReadFile(kYearFile), Bytes(std::string(9, '\0') + "3112     "));
  {
    RecordFile year = tm.files().OpenRecords(kYearFile, OpenMode::kReadWrite, kYearRecordLength);
    WriteYearRecord(year, 1, "1990/91");
    WriteYearRecord(year, 2, "290296");
    EXPECT_EQ(ReadYearRecord(year, 2), "290296   ");
    // Record 3 would start at byte 18, the end of the file. Reading it is no failure and, as the
    // comparison below shows, does not lengthen the file.
    EXPECT_EQ(ReadYearRecord(year, 3), std::string(9, '\0'));
  }
  EXPECT_EQ(tm.ReadText(kYearFile), "1990/91  290296   ");
}

TEST(YearFileTest, TheDataTest) {
  EXPECT_TRUE(HoldsAccounts("1990/91  "));
  EXPECT_TRUE(HoldsAccounts("91"));
  EXPECT_FALSE(HoldsAccounts("         "));
  EXPECT_FALSE(HoldsAccounts(std::string(9, '\0')));
  // Digits alone are not enough; the value itself must differ from 0.
  EXPECT_FALSE(HoldsAccounts("0000     "));
  // The number is read from the start of the label, so digits behind a slash do not count.
  EXPECT_FALSE(HoldsAccounts("/91"));
}

TEST(ProgramFrameTest, StartUpProgramsTheFunctionKeysAndDerivesTheHighlight) {
  TestMachine tm;
  tm.WriteFile(kSettingsFile, testing::SettingsFile({15}, ""));
  // The keys are queued before StartUp runs, so it must neither consume them nor depend on being
  // called before they are pressed.
  tm.keys().Extended(scan::kF1).Extended(scan::kF2);
  Context context(tm.machine());
  StartUp(context, FunctionKeys::kAbandonAndSave);
  EXPECT_EQ(context.HighlightFore, 14);
  EXPECT_EQ(context.keys.ReadCode(), '~');
  EXPECT_EQ(context.keys.ReadCode(), 19);
  tm.keys().Extended(scan::kF1);
  // Starting again with kNone takes the programming away: F1 now arrives as two codes, 0 and then
  // its scan code, instead of "~".
  StartUp(context, FunctionKeys::kNone);
  EXPECT_EQ(context.keys.ReadCode(), 0);
  EXPECT_EQ(context.keys.ReadCode(), scan::kF1);
}

TEST(ProgramFrameTest, ReturnToMainStartsTheMainProgramOfThePackageInTheCurrentDirectory) {
  // Whatever ProgramDir names (here the accounts directory itself, with a
  // talmero put there), the main program comes from the package's own
  // program directory.
  for (const char* program_dir : {"C:\\TALMERO\\", ".\\", ""}) {
    TestMachine tm;
    tm.settings().package_dir = tm.root() + "/usr/libexec/talmero";
    tm.WriteFile(kSettingsFile, SettingsWith(program_dir));
    // Three programs of the same name exist, so a wrong choice shows up as a different path and
    // not merely as a missing file.
    tm.WriteProgram(tm.root() + "/TALMERO/talmero");
    tm.WriteProgram(tm.Path("talmero"));
    tm.WriteProgram(tm.root() + "/usr/libexec/talmero/talmero");
    const int status = RunProgram(tm.machine(), "test", [](Context& c) {
      ReadSettings(c);
      ReturnToMain(c);
    });
    EXPECT_EQ(status, 0) << program_dir;
    EXPECT_EQ(tm.process().started_program, tm.root() + "/usr/libexec/talmero/talmero") << program_dir;
    // The program comes from the package directory but is started in the accounts directory, where
    // the data files are.
    EXPECT_EQ(tm.process().started_in, tm.accounts()) << program_dir;
  }
}

// The report after a failure says whether a file had been changed before
// it: a file made by an open for writing counts; opening one that is there
// (in any spelling), and reading it, does not.
TEST(ProgramFrameTest, TheErrorReportSaysWhetherAnOpenHadMadeAFile) {
  const struct {
    const char* opened;
    const char* report;
  } cases[] = {{"config.dat", "Nothing was written after the failure"},
               {"CONFIG.DAT", "Nothing was written after the failure"},
               {"anals.dta", "Files had been changed before it"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opened);
    TestMachine tm;
    // Only config.dat exists beforehand. Opening CONFIG.DAT finds it, whereas opening anals.dta
    // for writing creates a file and so counts as a change.
    tm.WriteFile(kSettingsFile, SettingsWith("C:\\TALMERO\\"));
    const int status = RunProgram(tm.machine(), "recount", [&c](Context& context) {
      context.files.OpenRecords(c.opened, OpenMode::kReadWrite, 10).Read(1);
      // The failure concerns another file, so the report's wording can depend only on what the
      // open before it did.
      throw PlatformError("read", "bals.dta", "injected");
    });
    EXPECT_EQ(status, 1);
    EXPECT_NE(tm.errors().find(c.report), std::string::npos) << tm.errors();
  }
}

TEST(ProgramFrameTest, UntrappedFailuresEndWithTheErrorReportAndNoMainProgram) {
  const struct {
    const char* what;
    std::function<void(Context&)> flow;
    const char* report;
    int status;
  } cases[] = {
      {"a file that cannot be opened",
       [](Context& c) { c.files.Open("YEAR.dta", OpenMode::kReadOnly); },
       "cannot open for reading \"YEAR.dta\": No such file or directory", 1},
      {"a missing main program",
       [](Context& c) {
         ReadSettings(c);
         // No program was put on this machine, so the start itself fails and must be reported like
         // any other error.
         ReturnToMain(c);
       },
       "/TALMERO/talmero\": No such file or directory", 1},
      {"an amount overflow", [](Context&) { throw AmountOverflow(); }, "too large", 1},
      {"the end of keyboard input", [](Context&) { throw EndOfInput(); }, "keyboard input ended", 3},
  };
  for (const auto& c : cases) {
    TestMachine tm;
    tm.WriteFile(kSettingsFile, SettingsWith("C:\\TALMERO\\"));
    // The end of keyboard input has a status of its own, 3; the other failures here give 1.
    EXPECT_EQ(RunProgram(tm.machine(), "yearstart", c.flow), c.status) << c.what;
    EXPECT_NE(tm.errors().find(c.report), std::string::npos) << c.what << ": " << tm.errors();
    // Searching backwards from position 0 can match only at the very start, so the report has to
    // begin with the program's name.
    EXPECT_EQ(tm.errors().rfind("yearstart: ", 0), 0u) << c.what;
    // A failed utility must not go on to the main program, and a start that failed must not be
    // recorded as one.
    EXPECT_FALSE(tm.process().started_program.has_value()) << c.what;
  }
}

TEST(ProgramFrameTest, TheReportWritesControlCharactersOfANameAsEscapes) {
  TestMachine tm;
  // The name holds an escape sequence, a bell and the byte 9B between two ordinary backslashes.
  tm.WriteFile(kSettingsFile, SettingsWith("C:\\\x1b[2J\x07\x9b\\"));
  EXPECT_EQ(RunProgram(tm.machine(), "yearstart",
                       [](Context& c) {
                         ReadSettings(c);
                         SetsDirectory(c);
                       }),
            2);
  EXPECT_NE(tm.errors().find("\"C:\\\\x1B[2J\\x07\\x9B\\\" (ProgramDir in config.dat)"), std::string::npos)
      << tm.errors();
  // The raw bytes must not reach the output: a terminal would obey ESC [2J and clear its screen.
  EXPECT_EQ(tm.errors().find('\x1b'), std::string::npos);
  EXPECT_EQ(tm.errors().find('\x07'), std::string::npos);
}

TEST(ProgramFrameTest, TestHarnessErrorsAreNotTurnedIntoReports) {
  TestMachine tm;
  tm.WriteFile(kSettingsFile, SettingsWith("C:\\TALMERO\\"));
  // No key is queued, so ReadCode raises the harness's own error. It has to pass through
  // RunProgram; as an ordinary exit status it could let a test with too few keys look like an
  // expected failure.
  EXPECT_THROW(RunProgram(tm.machine(), "x", [](Context& c) { c.keys.ReadCode(); }), HarnessError);
}

}  // namespace
}  // namespace talmero
