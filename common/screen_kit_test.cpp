/*
 * Runs the shared screen routines, and CheckDate with them, on a simulated machine whose console,
 * keyboard and speaker can be read back. A test makes a TestMachine, builds a Context on its
 * machine(), calls one routine and then compares cells, cursor or sound events with literal
 * values. Keys have to be queued before the call, since the routine reads them while it runs. The
 * keyboard tables use a new machine for each case, so leftover keys, sounds or screen contents
 * cannot reach the next one.
 */
#include "common/screen_kit.h"

#include <gtest/gtest.h>

#include "platform/testing/test_machine.h"

namespace talmero {
namespace {

using testing::SoundEvent;
using testing::TestMachine;

// A screen where every cell holds a letter of its own in colour 2 on 3, so a
// shadow's "characters that were there" can be seen.
void FillPattern(Console& screen) {
  // 2 on 3 differs from the window colours used below and from the shadow's 8 on 0, so a touched
  // cell shows by its colour alone.
  screen.SetColour(2, 3);
  for (int r = 1; r <= 25; ++r) {
    std::string row;
    for (int c = 1; c <= 80; ++c) row += static_cast<char>('A' + (r * 7 + c) % 26);
    screen.PrintAt(r, 1, row);
  }
}

// Must stay the same formula as in FillPattern. Row 5, column 67 gives 35 + 67 = 102, 102 % 26 =
// 24, so 'Y'; the cell to its right is 'Z' and the one below it 'F', so a shadow that copied a
// neighbour's character would be noticed.
char PatternAt(int r, int c) { return static_cast<char>('A' + (r * 7 + c) % 26); }

TEST(DrawBoxTest, WindowWithItsShadow) {
  TestMachine tm;
  Context context(tm.machine());
  FillPattern(tm.console());
  // Left 15 and 50 interior columns put the right border in column 15 + 50 + 1 = 66, so a row of
  // the window is 52 cells long and the shadow takes columns 67 and 68.
  DrawBox(context, 4, 15, 50, 15, 15, 1);
  const Console& s = tm.console();
  EXPECT_EQ(s.TextAt(4, 15, 52), "\xD5" + std::string(50, '\xCD') + "\xB8");
  EXPECT_EQ(s.TextAt(9, 15, 52), "\xB3" + std::string(50, ' ') + "\xB3");
  EXPECT_EQ(s.TextAt(15, 15, 52), "\xD4" + std::string(50, '\xCD') + "\xBE");
  EXPECT_EQ(s.CellAt(9, 40), (Cell{' ', 15, 1}));
  // The side shadow starts one row below the top edge, at row 5.
  for (int r = 5; r <= 15; ++r)
    for (int c : {67, 68}) EXPECT_EQ(s.CellAt(r, c), (Cell{static_cast<std::uint8_t>(PatternAt(r, c)), 8, 0})) << r << "," << c;
  // The bottom shadow starts one column right of the left edge and runs on to column 68, so it
  // includes the corner below the side shadow.
  for (int c = 16; c <= 68; ++c) EXPECT_EQ(s.CellAt(16, c), (Cell{static_cast<std::uint8_t>(PatternAt(16, c)), 8, 0})) << c;
  // Outside the window and its shadow nothing changed.
  for (auto [r, c] : {std::pair{16, 15}, {4, 67}, {4, 68}, {5, 69}, {17, 20}, {3, 15}, {9, 14}})
    EXPECT_EQ(s.CellAt(r, c), (Cell{static_cast<std::uint8_t>(PatternAt(r, c)), 2, 3})) << r << "," << c;
  // The window's colours are in force afterwards, not the shadow's 8 on 0, so text written next
  // lands in the window's own colours.
  EXPECT_EQ(s.fore(), 15);
  EXPECT_EQ(s.back(), 1);
}

// The first two cases sit exactly on the limits: width 76 is no longer below 76, and bottom 24 is
// no longer below 24. The last would fit and is held back only by kNever.
TEST(DrawBoxTest, NoShadowForWideOrLowWindows) {
  const struct {
    int top, left, width, bottom;
    Shadow shadow;
  } cases[] = {
      {4, 1, 76, 15, Shadow::kWhenItFits},
      {4, 10, 20, 24, Shadow::kWhenItFits},
      {4, 10, 20, 25, Shadow::kWhenItFits},
      {4, 10, 20, 12, Shadow::kNever},
  };
  for (const auto& c : cases) {
    TestMachine tm;
    Context context(tm.machine());
    FillPattern(tm.console());
    DrawBox(context, c.top, c.left, c.width, c.bottom, 15, 1, c.shadow);
    const int right = c.left + c.width + 1;
    for (int r = 1; r <= 25; ++r)
      for (int col = 1; col <= 80; ++col) {
        const bool inside = r >= c.top && r <= c.bottom && col >= c.left && col <= right;
        // Comparing the foreground is enough: a shadow cell would show 8 where the pattern has 2.
        if (!inside) {
          ASSERT_EQ(tm.console().CellAt(r, col).fore, 2) << r << "," << col << " width " << c.width;
        }
      }
  }
}

// Column 1 + 78 + 1 = 80 is the last one, so the frame ends in the screen's last cell. Had writing
// that cell scrolled the screen up a row, row 1 would hold side bars and row 24 the bottom corner.
TEST(DrawBoxTest, FullScreenWindowFillsTheScreenExactly) {
  TestMachine tm;
  Context context(tm.machine());
  DrawBox(context, 1, 1, 78, 25, 7, 0);
  EXPECT_EQ(tm.console().CharAt(1, 1), 0xD5);
  EXPECT_EQ(tm.console().CharAt(1, 80), 0xB8);
  EXPECT_EQ(tm.console().CharAt(25, 1), 0xD4);
  EXPECT_EQ(tm.console().CharAt(25, 80), 0xBE);
  EXPECT_EQ(tm.console().CharAt(24, 80), 0xB3);
}

TEST(ChirpTest, ThreeTonesOfOneTick) {
  TestMachine tm;
  Context context(tm.machine());
  Chirp(context);
  EXPECT_EQ(tm.speaker().events,
            (std::vector<SoundEvent>{{false, 512, 1}, {false, 330, 1}, {false, 440, 1}}));
}

struct DigitCase {
  const char* name;
  std::vector<KeyPress> keys;
  // "~" stands for an abandoned field, which keeps it apart from one accepted empty.
  std::string result;
  // Six field positions and two columns behind them, which must stay blank.
  std::string field;  // columns 10 to 17 of row 5 afterwards
  // On a full field the cursor rests on the last position, column 15, instead of moving on to 16.
  int cursor_col;
  int chirps;
};

KeyPress K(char c) { return KeyPress::Char(static_cast<std::uint8_t>(c)); }

TEST(DigitEntryTest, Keys) {
  const KeyPress bs = K('\b');
  const KeyPress ret = K('\r');
  const DigitCase cases[] = {
      {"six digits then RETURN", {K('2'), K('9'), K('0'), K('2'), K('9'), K('6'), ret}, "290296", "290296  ", 15, 0},
      {"a seventh digit is refused", {K('1'), K('2'), K('3'), K('4'), K('5'), K('6'), K('7'), ret}, "123456",
       "123456  ", 15, 1},
      {"RETURN after three digits", {K('3'), K('1'), K('1'), ret}, "311", "311     ", 13, 0},
      {"BACKSPACE at the start", {bs, ret}, "", ".       ", 10, 1},
      {"BACKSPACE in the middle", {K('1'), K('2'), bs, ret}, "1", "1..     ", 11, 0},
      {"BACKSPACE on a full field", {K('1'), K('2'), K('3'), K('4'), K('5'), K('6'), bs, K('9'), ret}, "123459",
       "123459  ", 15, 0},
      {"letters are refused", {K('a'), K('1'), K('/'), ret}, "1", "1       ", 11, 2},
      {"an extended key erases and its code is refused", {K('1'), KeyPress::Extended(scan::kLeft), ret}, "",
       "..      ", 10, 1},
      {"F1 abandons", {K('1'), KeyPress::Extended(scan::kF1), K('2')}, "~", "1       ", 11, 0},
  };
  for (const auto& c : cases) {
    TestMachine tm;
    Context context(tm.machine());
    // Makes F1 arrive as the typed "~" that DigitEntry takes as abandoning; unprogrammed, it would
    // come as an extended key.
    context.keys.ProgramFunctionKey(1, "~");
    for (const KeyPress& k : c.keys) tm.keys().Press(k);
    tm.console().Locate(5, 10);
    const FieldResult entered = DigitEntry(context, 6, '0', '9', 15, 1);
    EXPECT_EQ(entered.abandoned() ? "~" : entered.text, c.result) << c.name;
    EXPECT_EQ(tm.console().TextAt(5, 10, 8), c.field) << c.name;
    EXPECT_EQ(tm.console().col(), c.cursor_col) << c.name;
    // Each refusal is one Chirp, which is three sound events.
    EXPECT_EQ(tm.speaker().events.size(), static_cast<std::size_t>(3 * c.chirps)) << c.name;
    EXPECT_TRUE(tm.console().cursor().visible) << c.name;
    EXPECT_EQ(tm.console().cursor().first_line, 7) << c.name;
  }
}

TEST(DigitEntryTest, EchoesInItsColours) {
  TestMachine tm;
  Context context(tm.machine());
  tm.keys().Type("4\r");
  tm.console().Locate(11, 52);
  DigitEntry(context, 6, '0', '9', 14, 2);
  EXPECT_EQ(tm.console().CellAt(11, 52), (Cell{'4', 14, 2}));
}

TEST(CheckDateTest, Dates) {
  const struct {
    const char* date;
    bool valid;
  } cases[] = {
      {"290296", true}, {"290200", true}, {"290297", false}, {"310490", false}, {"300490", true},
      {"000190", false}, {"011390", false}, {"320190", false}, {"3112", true},   {"311", true},
      {"", false},      {"3", false},      {"310190", true},  {"300290", false}, {"280297", true},
      {"310690", false}, {"310990", false}, {"311190", false}, {"311290", true},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckDate(c.date), c.valid) << c.date;
}

TEST(KeyConventionsTest, YesIsYOrLowerCaseY) {
  // The first entry names std::pair to fix the element type; the braces after it convert to that
  // type.
  for (auto [key, yes] : {std::pair{'Y', true}, {'y', true}, {'n', false}, {'\r', false}, {'~', false}}) {
    TestMachine tm;
    Context context(tm.machine());
    tm.keys().Type(std::string(1, key));
    EXPECT_EQ(AskYesNo(context), yes) << key;
  }
}

}  // namespace
}  // namespace talmero
