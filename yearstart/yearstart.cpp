/*
 * Lets the user replace the accounts start date held in record 2 of the year file. Yearstart reads
 * both records and closes the file before any waiting for keys; record 1 decides between the
 * notice that there is no data and the dialogue. EnterNewDate loops until a date is confirmed or
 * the entry is abandoned, and only a confirmed date leads to a write. Every path that does not
 * fail ends by returning to the main program.
 */
#include "yearstart/yearstart.h"

#include <array>
#include <optional>
#include <string>

#include "common/screen_kit.h"
#include "common/bytes.h"
#include "common/frame.h"
#include "common/put_in_place.h"
#include "common/record_image.h"
#include "common/settings.h"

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
  // The date follows on from the cursor: 32 characters written from column 20 leave it at column
  // 52.
  c.screen.SetColour(s.TitleFore, s.TitleBack);
  c.screen.Print(current_date);
}

// Steps 4 and 5: the new date, checked and confirmed; nothing when abandoned.
std::optional<std::string> EnterNewDate(Context& c) {
  const SettingsRecord& s = c.Settings;
  for (;;) {
    // Written again on each round, its trailing blanks wipe the digits of the entry before.
    WriteAt(c, 11, 20, " Enter New Accounts Start Date         ", c.HighlightFore, s.NormalBack);
    // The text ends at column 59, so 7 back is column 52, right below the current date.
    c.screen.Locate(11, c.screen.col() - 7);
    const FieldResult date = DigitEntry(c, 6, '0', '9', s.NormalFore, s.NormalBack);
    if (date.abandoned()) return std::nullopt;
    if (!CheckDate(date.text)) {
      Chirp(c);
      WriteAt(c, 13, 20, " Invalid Date - Press any key to re-enter ", s.MessageFore, s.MessageBack);
      WaitForKey(c);
      // As many blanks as the message has characters, in the normal colours, so that nothing of
      // its background stays.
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
    const std::string label = ReadYearRecord(year, 1);
    if (!HoldsAccounts(label)) {
      year.Close();
      ShowNoData(c);
    } else {
      const std::string current = ReadYearRecord(year, 2);
      year.Close();
      ShowCurrentDate(c, current.substr(0, 6));
      const std::optional<std::string> date = EnterNewDate(c);
      if (date) {
        // The whole file put in place with record 2 new, never written where
        // it is: a power loss leaves the old date or the new one, never a
        // date torn between them. Whatever follows the two records stays.
        RecordImage image = CarriedImage(c.files, kYearFile, kYearRecordLength, YearFile::kRecords);
        // PutText pads the record with blanks: the four digits "3112" are stored with five blanks
        // behind them.
        std::array<std::uint8_t, kYearRecordLength> record{};
        PutText(record, 0, kYearRecordLength, *date);
        image.Write(2, record);
        // This comes before the replacement, while the file still holds the old date.
        KeepSnapshot(c, {{kYearFile}});
        PutInPlace(c.files, image.InPlace(kYearFile));
      }
    }
  }
  DrawBox(c, 6, 25, 28, 12, c.Settings.MessageFore, c.Settings.MessageBack);
  WriteAt(c, 9, 30, "   Please wait     ", c.Settings.MessageFore, c.Settings.MessageBack);
  ReturnToMain(c);
}

}  // namespace

int RunYearstart(Machine& machine) { return RunProgram(machine, "yearstart", Yearstart); }

}  // namespace talmero
