/*
 * Draws a notice over a cleared screen in the colours of the settings, then holds it until a key
 * is pressed.
 */
#include "common/unavailable.h"

#include "common/screen_kit.h"

namespace talmero {

void ShowNotYetAvailable(Context& c, const std::string& title) {
  StartUp(c, FunctionKeys::kAbandon);
  const SettingsRecord& s = c.Settings;
  ClearScreen(c);
  DrawBox(c, 7, 16, 46, 15, s.NormalFore, s.NormalBack);
  // The two added blanks count in the width: a 10-character title starts at 40 - 6 = 34.
  WriteAt(c, 9, 40 - static_cast<int>(title.size() + 2) / 2, " " + title + " ", s.TitleFore, s.TitleBack);
  WriteAt(c, 11, 21, "This utility is not available yet.", c.HighlightFore, s.NormalBack);
  WriteAt(c, 12, 21, "No data file has been changed.", c.HighlightFore, s.NormalBack);
  WriteAt(c, 14, 31, " Press any key ", s.MessageFore, s.MessageBack);
  c.screen.HideCursor();
  WaitForKey(c);
  ReturnToMain(c);
}

}  // namespace talmero
