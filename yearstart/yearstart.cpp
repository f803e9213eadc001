#include "yearstart/yearstart.h"

#include <optional>
#include <string>

#include "common/screen_kit.h"
#include "common/frame.h"

namespace talmero {

namespace {

void ShowNoData(Context& c) {
  ClearScreen(c);
  DrawBox(c, 7, 26, 28, 15, c.Settings.NormalFore, c.Settings.NormalBack);
  WriteAt(c, 10, 33, " NO DATA FILES ", c.Settings.TitleFore, c.Settings.TitleBack);
  WriteAt(c, 12, 33, " Press any key ", c.Settings.MessageFore, c.Settings.MessageBack);
  WaitForKey(c);
}

void ShowCurrentDate(Context& c, const std::string& current_date) {
  const SettingsRecord& s = c.Settings;
  ClearScreen(c);
  DrawBox(c, 4, 15, 50, 15, s.NormalFore, s.NormalBack);
  WriteAt(c, 6, 29, " ACCOUNTS START DATE ", s.TitleFore, s.TitleBack);
  WriteAt(c, 9, 20, " Start Date is set at           ", c.HighlightFore, s.NormalBack);
  c.screen.SetColour(s.TitleFore, s.TitleBack);
  c.screen.Print(current_date);
}

// Steps 4 and 5: the new date, checked and confirmed; nothing when abandoned.
std::optional<std::string> EnterNewDate(Context& c) {
  const SettingsRecord& s = c.Settings;
  for (;;) {
    WriteAt(c, 11, 20, " Enter New Accounts Start Date         ", c.HighlightFore, s.NormalBack);
    c.screen.Locate(11, c.screen.col() - 7);
    const FieldResult date = DigitEntry(c, 6, '0', '9', s.NormalFore, s.NormalBack);
    if (date.abandoned()) return std::nullopt;
    if (!CheckDate(date.text)) {
      Chirp(c);
      WriteAt(c, 13, 20, " Invalid Date - Press any key to re-enter ", s.MessageFore, s.MessageBack);
      WaitForKey(c);
      WriteAt(c, 13, 20, std::string(42, ' '), s.NormalFore, s.NormalBack);
      continue;
    }
    WriteAt(c, 13, 24, std::string(31, ' '), s.NormalFore, s.NormalBack);
    WriteAt(c, 13, 24, " Are all details correct?  Y/N ", s.MessageFore, s.MessageBack);
    if (AskYesNo(c)) return date.text;
    WriteAt(c, 13, 24, std::string(31, ' '), s.NormalFore, s.NormalBack);
  }
}

void Yearstart(Context& c) {
  StartUp(c, FunctionKeys::kAbandon);
  {
    RecordFile year = c.files.OpenRecords(kYearFile, OpenMode::kReadWrite, kYearRecordLength);
    if (!HoldsAccounts(ReadYearRecord(year, 1))) {
      year.Close();
      ShowNoData(c);
    } else {
      ShowCurrentDate(c, ReadYearRecord(year, 2).substr(0, 6));
      const std::optional<std::string> date = EnterNewDate(c);
      if (date) {
        KeepSnapshot(c, {{kYearFile, KeepAs::kWrittenInPlace}});
        WriteYearRecord(year, 2, *date);
        year.Sync();
      }
      year.Close();
    }
  }
  DrawBox(c, 6, 25, 28, 12, c.Settings.MessageFore, c.Settings.MessageBack);
  WriteAt(c, 9, 30, "   Please wait     ", c.Settings.MessageFore, c.Settings.MessageBack);
  ReturnToMain(c);
}

}  // namespace

int RunYearstart(Machine& machine) { return RunProgram(machine, "yearstart", Yearstart); }

}  // namespace talmero
