/*
 * Draws boxes and text on the console and takes simple keyboard input. The routines share the
 * console's current colour and cursor: most set a colour and leave it set, and DrawBox and
 * DigitEntry read the cursor position back to decide where to print next.
 */
#include "common/screen_kit.h"

#include <string>

#include "common/amount.h"

namespace talmero {

void DrawBox(Context& context, int top, int left, int width, int bottom, int fore, int back, Shadow shadow) {
  Console& screen = context.screen;
  const int n = bottom - top;
  const std::size_t inner = width > 0 ? static_cast<std::size_t>(width) : 0;
  const std::string first = kTopLeft + std::string(inner, kHorizontal) + kTopRight;
  const std::string middle = kVertical + std::string(inner, ' ') + kVertical;
  const std::string last = kBottomLeft + std::string(inner, kHorizontal) + kBottomRight;
  const bool shadowed = shadow == Shadow::kWhenItFits && width < 76 && bottom < 24;

  screen.SetColour(fore, back);
  for (int j = 0; j <= n; ++j) {
    screen.Locate(top + j, left);
    // A box with bottom equal to top gets the top edge alone, since j == 0 is tested first. Middle
    // rows are printed with blanks, which erase what was inside.
    screen.Print(j == 0 ? first : (j == n ? last : middle));
    if (j > 0 && shadowed) {
      // Re-write the two characters behind the frame in the shadow colour.
      screen.SetColour(kShadowFore, kShadowBack);
      const int row = screen.row();
      const int col = screen.col();
      screen.Print(std::string(1, static_cast<char>(screen.CharAt(row, col))));
      screen.PrintLine(std::string(1, static_cast<char>(screen.CharAt(row, col + 1))));
      screen.SetColour(fore, back);
    }
  }
  if (shadowed) {
    screen.SetColour(kShadowFore, kShadowBack);
    const int row = screen.row();
    screen.Locate(row, left + 1);
    // The frame is width + 2 columns wide. With left 5 and width 10 it covers columns 5 to 16, the
    // side shadow 17 and 18, and this strip 6 to 18: 13 columns, or width + 3.
    screen.Print(screen.TextAt(row, left + 1, width + 3));
    screen.SetColour(fore, back);
  }
}

void Chirp(Context& context) {
  Speaker& speaker = context.machine.speaker;
  speaker.Tone(512, 1);
  speaker.Tone(330, 1);
  speaker.Tone(440, 1);
}

// Expects the cursor on the first position of a field already showing dots, as it draws none
// itself. low and high bound key codes, not the number entered. Return is accepted at any length,
// even with nothing typed; abandoning drops the text.
FieldResult DigitEntry(Context& context, int length, int low, int high, int fore, int back) {
  Console& screen = context.screen;
  int count = 0;
  FieldResult result;
  std::string& text = result.text;
  screen.SetCursorShape(7, 7);
  screen.ShowCursor();
  screen.SetColour(fore, back);
  for (;;) {
    const int k = context.keys.ReadCode();
    if (k == code::kReturn) return result;
    if (k == code::kAbandon) return FieldResult{FieldExit::kAbandoned, ""};
    const int row = screen.row();
    const int col = screen.col();
    if (k == code::kBackspace || k == 0) {
      if (count == 0) {
        Chirp(context);
        screen.Print(".");
        screen.Locate(row, col);
      } else if (count == length) {
        // The cursor rests on the last character of a full field.
        screen.Print(".");
        screen.Locate(row, col);
        --count;
        text.pop_back();
      } else {
        // In a part-filled field the cursor stands one past the last character, so it steps back
        // before blanking it.
        screen.Print(".");
        screen.Locate(row, col - 1);
        screen.Print(".");
        screen.Locate(row, col - 1);
        --count;
        text.pop_back();
      }
      continue;
    }
    if (count == length || k < low || k > high) {
      Chirp(context);
      continue;
    }
    text += static_cast<char>(k);
    ++count;
    screen.Print(std::string(1, static_cast<char>(k)));
    // Keeps the cursor inside a full field. With length 3 from column 10, it stays on 12 after the
    // third key; the first backspace blanks 12 without moving, the next moves to 11.
    if (count == length) screen.Locate(row, col);
  }
}

void WriteAt(Context& context, int row, int col, std::string_view text, int fore, int back) {
  context.screen.SetColour(fore, back);
  context.screen.PrintAt(row, col, text);
}

std::string RightAligned(int value, std::size_t width) {
  std::string digits = std::to_string(value);
  // 42 in width 5 gets three leading spaces; a number wider than the field is returned uncut.
  if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
  return digits;
}

void ClearScreen(Context& context) {
  // Colour 0 on 0 stays in force afterwards, so set a colour before printing again.
  context.screen.SetColour(0, 0);
  context.screen.Clear();
}

void WaitForKey(Context& context) { context.keys.ReadCode(); }

bool AskYesNo(Context& context) {
  const int k = context.keys.ReadCode();
  // One key decides: whatever is not Y or y counts as no.
  return k == 'Y' || k == 'y';
}

}  // namespace talmero
