/*
 * Drives the highlight-bar menu on a test machine and checks the choice it returns, the place of
 * the bar and the rest of the screen. A table of cases goes through RunCases, which gives each
 * case a fresh machine and hands it to RunMenu. RunMenu draws the menu, keeps a copy of the
 * screen, queues the scripted keys and mouse events, calls HighlightMenu and compares the screen
 * cell by cell with the copy. The drawing has to come first, because the menu learns its item
 * numbers by reading the screen. The script has to be queued before the call, because the menu
 * returns only when the user leaves it.
 */
#include "common/highlight_menu.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/testing/test_machine.h"

namespace talmero {
namespace {

using testing::ScriptedKeys;
using testing::TestMachine;

// A foreground above 8 gives a black bar, and 15 used as a background shows as 7; hence the
// defaults 0 and 7 for the bar colours in RunMenu.
constexpr int kFore = 15, kBack = 1;

// An item line of the given width: the text, dots, and the number in the
// last two columns.
std::string ItemLine(const std::string& text, int number, int width) {
  // The resize cuts or pads to width - 2, so with a number of one or two digits the line is
  // exactly width long: at width 30, 28 characters and then " 7" or "12". A third digit would make
  // the line one column too wide and put the wrong two characters where the menu reads the number.
  std::string line = text + " ";
  line.resize(static_cast<std::size_t>(width - 2), '.');
  const std::string digits = std::to_string(number);
  return line + (digits.size() == 1 ? " " + digits : digits);
}

// Where one item line starts, counted from 1 as the console does, and the number it ends with.
struct Item {
  int row, col, number;
};

// Single column, items 1 to 7 on rows 8 to 12, 18 and 20 from column 20,
// 30 wide, a heading on row 15 that stops short of the last column.
const MenuLayout kGaps{.first = {.left = 20, .top = 8, .bottom = 20, .last = 7}, .width = 30, .fore = kFore, .back = kBack};
// Rows 13 to 17 and row 19 hold no item, so Down from item 5 and from item 6 has rows to step
// over.
const std::vector<Item> kGapItems = {{8, 20, 1},  {9, 20, 2},  {10, 20, 3}, {11, 20, 4},
                                     {12, 20, 5}, {18, 20, 6}, {20, 20, 7}};

// Two columns of 15 rows, 30 items, 23 wide, from columns 18 and 43.
const MenuLayout kThirty{.first = {.left = 18, .top = 5, .bottom = 19, .last = 15},
                         .second = MenuColumn{.left = 43, .top = 5, .bottom = 19, .last = 30},
                         .width = 23,
                         .fore = kFore,
                         .back = kBack};
std::vector<Item> ThirtyItems() {
  std::vector<Item> items;
  // Items 1 to 15 take rows 5 to 19 in the first column; 16 to 30 take the same rows in the second
  // (16 - 11 = 5, 30 - 11 = 19). Items on one row therefore differ by 15, which the Left and Right
  // cases rely on.
  for (int i = 1; i <= 30; ++i) items.push_back({i <= 15 ? i + 4 : i - 11, i <= 15 ? 18 : 43, i});
  return items;
}

// Draws a menu on a screen of other text (so that a stray write shows).
void DrawMenu(Console& screen, const MenuLayout& layout, const std::vector<Item>& items) {
  screen.SetColour(2, 0);
  for (int r = 1; r <= 25; ++r) screen.PrintAt(r, 1, std::string(80, static_cast<char>('a' + r % 26)));
  screen.SetColour(layout.fore, layout.back);
  // The blank area covers columns 10 to 71, wide enough for both layouts. Without it the letters
  // underneath would stand in a line's last column, and the menu would take an empty row for an
  // item row.
  for (int r = 2; r <= 22; ++r) screen.PrintAt(r, 10, std::string(62, ' '));
  for (const Item& item : items) screen.PrintAt(item.row, item.col, ItemLine("Choice", item.number, layout.width));
  // Ten characters from column 20 end at column 29, so the line's last column, 49, stays blank and
  // the bar passes the row. The two-column layout gets no heading, as its row 15 holds items 11
  // and 26.
  if (!layout.second) screen.PrintAt(15, layout.first.left, " A heading");
  // Shown on purpose, so that finding it hidden afterwards proves the menu did it.
  screen.ShowCursor();
}

// What a run left behind. A bar_row of 0 means that no cell in bar colours was found, since screen
// rows start at 1.
struct Outcome {
  std::string choice;
  int bar_row = 0, bar_col = 0;
};

// Runs the menu with the scripted keys and checks what holds after every
// run: the cursor hidden, fore on back in force, exactly one item line in
// bar colours and every other cell as it was.
Outcome RunMenu(TestMachine& tm, const MenuLayout& layout, const std::vector<Item>& items,
            const std::function<void(ScriptedKeys&)>& keys, int bar_fore = 0, int bar_back = 7) {
  Context context(tm.machine());
  // StartUp does not run here, so F1 is given its "~" by hand; the F1 cases depend on it.
  context.keys.ProgramFunctionKey(1, "~");
  DrawMenu(tm.console(), layout, items);
  // Taken after the drawing and before the menu starts, so each difference found later is the
  // menu's work.
  const ScreenImage before = tm.console().image();
  keys(tm.keys());
  const MenuChoice choice = HighlightMenu(context, layout);
  const Console& s = tm.console();
  EXPECT_FALSE(s.cursor().visible);
  EXPECT_EQ(s.fore(), layout.fore);
  EXPECT_EQ(s.back(), layout.back);
  Outcome run{choice.text};
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const Cell& now = s.CellAt(r, c);
      const Cell& was = before.at(r, c);
      EXPECT_EQ(now.ch, was.ch) << r << "," << c;
      // A cell counts as part of the bar when it has the bar's colours and has changed. The scan
      // runs from left to right and from the top, so the first such cell is the bar's left end;
      // later ones must lie in the same row and within the line's width.
      if (now.fore == bar_fore && now.back == bar_back && !(was == now)) {
        if (run.bar_row == 0) run.bar_row = r, run.bar_col = c;
        EXPECT_EQ(r, run.bar_row) << "a second line in bar colours\n" << s.Dump();
        EXPECT_LT(c, run.bar_col + layout.width) << r << "," << c;
      } else {
        EXPECT_EQ(now, was) << "changed at " << r << "," << c;
      }
    }
  }
  return run;
}

using Keys = std::function<void(ScriptedKeys&)>;
// Queues extended keys and then plain text. The text defaults to RETURN; a case that leaves by F1
// passes an empty one, or a key would remain unread.
Keys Ext(std::vector<int> scans, std::string then = "\r") {
  return [scans, then](ScriptedKeys& k) {
    for (int s : scans) k.Extended(s);
    k.Type(then);
  };
}
Keys Typed(std::string text) {
  return [text](ScriptedKeys& k) { k.Type(text); };
}

// A script and what it must lead to: the two characters or the sign returned, and the row and left
// column of the bar.
struct Case {
  const char* name;
  Keys keys;
  std::string choice;
  int bar_row, bar_col;
};

void RunCases(const MenuLayout& layout, const std::vector<Item>& items, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new machine for each case, so that no key, pointer position or colour carries over.
    TestMachine tm;
    const Outcome run = RunMenu(tm, layout, items, c.keys);
    EXPECT_EQ(run.choice, c.choice);
    EXPECT_EQ(run.bar_row, c.bar_row);
    EXPECT_EQ(run.bar_col, c.bar_col);
    // A menu that returned too early would leave part of the script unread.
    EXPECT_TRUE(tm.keys().empty());
  }
}

constexpr int kDown = scan::kDown, kUp = scan::kUp, kLeft = scan::kLeft, kRight = scan::kRight, kHome = scan::kHome,
              kEnd = scan::kEnd, kPgUp = scan::kPgUp, kPgDn = scan::kPgDn;

// Down from item 5 on row 12 tests column 49 of each following row and stops at row 18, the first
// with a character there. Page Down sets the current number without reading it from the line, so
// the case adds an Up, which goes wrong if that number is not 7.
TEST(HighlightMenuTest, SingleColumnWithGaps) {
  // The digit cases follow the two-key buffer. "15" marks item 1, then 15 exceeds 7 and the last
  // item is taken. In "190" the 9 is refused and the first digit stays, so 0 makes 10 and again
  // item 7. In "3x2" the x completes the number as 3, and the 2 starts afresh. Down keeps a first
  // digit, Home drops it.
  RunCases(kGaps, kGapItems,
           {
               {"RETURN on the first item", Typed("\r"), " 1", 8, 20},
               {"down over the gap and the heading", Ext({kDown, kDown, kDown, kDown, kDown}), " 6", 18, 20},
               {"and back up over them", Ext({kDown, kDown, kDown, kDown, kDown, kUp}), " 5", 12, 20},
               {"the last item by Down", Ext({kDown, kDown, kDown, kDown, kDown, kDown}), " 7", 20, 20},
               {"Down on the last item does nothing", Ext({kEnd, kDown}), " 7", 20, 20},
               {"Up on the first item does nothing", Ext({kUp}), " 1", 8, 20},
               {"End marks item 7", Ext({kEnd}), " 7", 20, 20},
               {"Page Down marks item 7, as number 7", Ext({kPgDn, kUp}), " 6", 18, 20},
               {"Page Up", Ext({kDown, kDown, kDown, kDown, kDown, kDown, kPgUp}), " 1", 8, 20},
               {"Home", Ext({kEnd, kHome}), " 1", 8, 20},
               {"Left and Right mean nothing in one column", Ext({kDown, kRight, kLeft}), " 2", 9, 20},
               {"other extended keys mean nothing", Ext({scan::kInsert, scan::kF1 + 2}), " 1", 8, 20},
               {"a typed number moves the bar, RETURN chooses", Typed("5\r"), " 5", 12, 20},
               {"1 then 5 is beyond the last item: the last item", Typed("15\r"), " 7", 20, 20},
               {"8 first is ignored", Typed("83\r"), " 3", 10, 20},
               {"0 first is ignored", Typed("06\r"), " 6", 18, 20},
               {"other characters first are ignored", Typed("x \x1b" "4\r"), " 4", 11, 20},
               {"a letter after a digit ends the number", Typed("3x\r"), " 3", 10, 20},
               {"a third digit starts a new number", Typed("3x2\r"), " 2", 9, 20},
               {"a second digit beyond the last item is ignored", Typed("19\r"), " 1", 8, 20},
               {"then a digit that fits is the second key", Typed("190\r"), " 7", 20, 20},
               {"a move between the digits keeps the first",
                [](ScriptedKeys& k) { k.Type("1").Extended(kDown).Type("5\r"); }, " 7", 20, 20},
               {"Home empties the digits", [](ScriptedKeys& k) { k.Type("1").Extended(kHome).Type("5\r"); }, " 5", 12,
                20},
           });
}

// A typed number is searched for down the first column, and on reaching item 15 the search jumps
// to the top of the second. So "20" runs from row 5 to row 19, on to item 16 at row 5 and down to
// row 9. Item 15 itself is never stopped at on that path and has its own branch, which "15"
// covers.
TEST(HighlightMenuTest, TwoColumnsOfFifteen) {
  RunCases(kThirty, ThirtyItems(),
           {
               {"Down from item 15 goes to the top of column 2",
                Ext(std::vector<int>(15, kDown)), "16", 5, 43},
               {"Up from item 16 comes back to item 15",
                Ext([] { auto v = std::vector<int>(15, kDown); v.push_back(kUp); return v; }()), "15", 19, 18},
               {"Right on item 3 marks item 18", Ext({kDown, kDown, kRight}), "18", 7, 43},
               {"Left on item 18 marks item 3", Ext({kDown, kDown, kRight, kLeft}), " 3", 7, 18},
               {"Right in column 2 stays", Ext({kRight, kRight}), "16", 5, 43},
               {"2 then 0 marks item 20", Typed("20\r"), "20", 9, 43},
               {"1 then 5 marks item 15", Typed("15\r"), "15", 19, 18},
               {"3 then 5 is beyond: item 30", Typed("35\r"), "30", 19, 43},
               {"1 then 6 scans into column 2", Typed("16\r"), "16", 5, 43},
               {"2 then a letter is item 2", Typed("2a\r"), " 2", 6, 18},
               {"End marks item 30", Ext({kEnd}), "30", 19, 43},
               {"Page Up in column 2 marks item 16", Ext({kEnd, kPgUp}), "16", 5, 43},
               {"Page Down in column 1 marks item 15, as number 15", Ext({kPgDn, kDown}), "16", 5, 43},
               {"Page Down in column 2 marks item 30", Ext({kRight, kPgDn, kUp}), "29", 18, 43},
               {"Home from column 2", Ext({kEnd, kHome}), " 1", 5, 18},
           });
}

TEST(HighlightMenuTest, OneDigitMenusTakeEachDigitAlone) {
  MenuLayout layout = kGaps;
  // The digit buffer now stays empty, so "15" marks item 1 and then item 5 instead of making 15.
  layout.two_digit_numbers = false;
  RunCases(layout, kGapItems,
           {
               {"1 then 5 is item 5", Typed("15\r"), " 5", 12, 20},
               {"8 is ignored", Typed("28\r"), " 2", 9, 20},
           });
}

// No RETURN is sent in these cases: "~" and "!" end the menu at once, wherever the bar is. After
// End and "1" the bar is on item 1, and the "!" ends the menu instead of being taken as the second
// character of a number.
TEST(HighlightMenuTest, LeavingWithoutAChoiceLeavesTheBarDrawn) {
  RunCases(kGaps, kGapItems,
           {
               {"F1", Ext({kDown, kDown, scan::kF1}, ""), "~", 10, 20},
               {"a typed ~", [](ScriptedKeys& k) { k.Extended(kDown).Type("~"); }, "~", 9, 20},
               {"!", [](ScriptedKeys& k) { k.Type("4!"); }, "!", 11, 20},
               {"! after a first digit", [](ScriptedKeys& k) { k.Extended(kEnd).Type("1!"); }, "!", 8, 20},
           });
}

// The pair with foreground 8 is the boundary: it is not above 8, so the colours still swap, and 8
// as a background shows as 0. Foreground 9 is the first to get a black bar.
TEST(HighlightMenuTest, BarColours) {
  const struct {
    int fore, back, bar_fore, bar_back;
  } cases[] = {
      {15, 1, 0, 7},  // a bright foreground: black on it (as a background it loses its brightness)
      {9, 2, 0, 1},
      {7, 1, 1, 7},   // otherwise the colours swap
      {8, 3, 3, 0},
      {0, 7, 7, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fore);
    TestMachine tm;
    MenuLayout layout = kGaps;
    layout.fore = c.fore;
    layout.back = c.back;
    const Outcome run = RunMenu(tm, layout, kGapItems, Ext({kDown, kDown}), c.bar_fore, c.bar_back);
    EXPECT_EQ(run.choice, " 3");
    EXPECT_EQ(run.bar_row, 10);
    // Column 49 is the last of a line that starts at 20 and is 30 wide, so this is the digit of "
    // 3" in bar colours.
    EXPECT_EQ(tm.console().CellAt(10, 49), (Cell{'3', static_cast<std::uint8_t>(c.bar_fore),
                                                  static_cast<std::uint8_t>(c.bar_back)}));
    // The lines the bar left are back in the normal colours.
    EXPECT_EQ(tm.console().CellAt(8, 20), (Cell{'C', static_cast<std::uint8_t>(c.fore), static_cast<std::uint8_t>(c.back)}));
  }
}

// A press of the left button where the pointer is (its release would come
// after the menu has returned).
Keys PressAt(int row, int col, std::function<void(ScriptedKeys&)> before = {}) {
  // The position and the earlier keys are copied, because the script runs after PressAt has
  // returned. An empty function must not be called, hence the test. Button 1 is the left one, 2
  // the right.
  return [=](ScriptedKeys& k) {
    if (before) before(k);
    k.PointAt(row, col).MouseButtons(1);
  };
}

// The mouse acts where it points: the pointer over an item moves the bar
// there, the left button chooses the item under the pointer, and elsewhere
// neither does anything.
TEST(HighlightMenuTest, TheMouseActsWhereItPoints) {
  // An item line covers columns 20 to 49. A row between items is refused because its columns 48
  // and 49 read as 0, which is outside 1 to 7. In the case of a press without a movement, the
  // pointer marks item 2, two Downs take the bar to item 4, and the press still chooses item 2.
  RunCases(kGaps, kGapItems,
           {
               {"the pointer over an item moves the bar there", [](ScriptedKeys& k) { k.PointAt(11, 30).Type("\r"); },
                " 4", 11, 20},
               {"over the last cell of a line", [](ScriptedKeys& k) { k.PointAt(9, 49).Type("\r"); },
                " 2", 9, 20},
               {"over the first cell of a line after the gap", [](ScriptedKeys& k) { k.PointAt(18, 20).Type("\r"); }, " 6",
                18, 20},
               {"a click on item 1 with the bar on item 4 chooses item 1",
                PressAt(8, 25, [](ScriptedKeys& k) { k.Type("4"); }), " 1", 8, 20},
               {"a press without a movement counts where the pointer is",
                PressAt(9, 25, [](ScriptedKeys& k) { k.PointAt(9, 25).Extended(kDown).Extended(kDown); }), " 2", 9,
                20},
               {"a click on the item under the bar", PressAt(8, 21), " 1", 8, 20},
               {"clicks beside the line, on the heading, on an empty row and off the screen do nothing",
                [](ScriptedKeys& k) {
                  // The bar is moved off the first item, so that a click wrongly taken, or a bar
                  // sent back to the start, would show in the result.
                  k.Extended(kDown);
                  // The points lie one column to either side of a line, on the heading, on an
                  // empty row, one row below and one above the menu, and off the screen. The
                  // button is released each time so that the next press is a new one.
                  for (auto [row, col] : {std::pair{10, 19}, {10, 50}, {15, 25}, {14, 30}, {21, 30}, {7, 30}, {0, 0}})
                    k.PointAt(row, col).MouseButtons(1).MouseButtons(0);
                  k.Type("\r");
                },
                " 2", 9, 20},
               {"the pointer over the gap leaves the bar where it was",
                [](ScriptedKeys& k) { k.PointAt(12, 30).PointAt(14, 30).PointAt(15, 22).Type("\r"); }, " 5", 12, 20},
               {"a movement with the button held moves the bar, only a press chooses",
                [](ScriptedKeys& k) { k.MouseButtons(1).PointAt(9, 30).PointAt(10, 30).MouseButtons(0).Type("\r"); },
                " 3", 10, 20},
               {"the keys go on from where the pointer put the bar",
                [](ScriptedKeys& k) { k.PointAt(12, 30).Extended(kDown).Type("\r"); }, " 6", 18, 20},
               {"a number begun on the keys is dropped when the pointer moves the bar",
                [](ScriptedKeys& k) { k.Type("1").PointAt(10, 30).Type("5\r"); }, " 5", 12, 20},
               {"the right button leaves, wherever the pointer is",
                [](ScriptedKeys& k) { k.PointAt(10, 30).PointAt(3, 3).MouseButtons(2); }, "~", 10, 20},
           });
  // The first column's lines end at column 40 and the second's start at 43, so column 42 belongs
  // to neither. After the pointer has marked item 15 or 16, Down and Up must cross between the
  // columns as they do after keys.
  RunCases(kThirty, ThirtyItems(),
           {
               {"a click in column 2", PressAt(9, 50), "20", 9, 43},
               {"between the columns nothing", [](ScriptedKeys& k) { k.PointAt(9, 42).MouseButtons(1).MouseButtons(0).Type("\r"); },
                " 1", 5, 18},
               {"back to column 1, then Down into column 2",
                [](ScriptedKeys& k) { k.PointAt(9, 50).PointAt(19, 20).Extended(kDown).Type("\r"); }, "16", 5, 43},
               {"Up from the top of column 2", [](ScriptedKeys& k) { k.PointAt(5, 60).Extended(kUp).Type("\r"); }, "15",
                19, 18},
               {"Left from column 2", [](ScriptedKeys& k) { k.PointAt(7, 60).Extended(kLeft).Type("\r"); }, " 3", 7, 18},
           });
}

// On the first pass the "5" is found before the mouse is read, and the bar goes to item 5. The
// idle pass then reads the waiting movement and takes the bar to row 9, so RETURN gives item 2; a
// lost movement would give " 5".
TEST(HighlightMenuTest, AMovementWaitingBesideAKeyIsNotLost) {
  TestMachine tm;
  tm.mouse().MoveTo(9, 30);
  const Outcome run = RunMenu(tm, kGaps, kGapItems, [](ScriptedKeys& k) { k.Type("5").Idle(1).Type("\r"); });
  EXPECT_EQ(run.choice, " 2");
}

// The menu resets the mouse when a button ends it, but not on "~" or "!" from the keyboard. In the
// last two cases the button is pressed before the pointer is on an item, so it chooses nothing and
// is still reported down afterwards.
TEST(HighlightMenuTest, TheButtonsReleaseTheMouseAndF1LeavesItAlone) {
  const struct {
    const char* name;
    Keys keys;
    std::string choice;
    int buttons;  // the buttons down afterwards, held all the time
  } cases[] = {
      {"left button", PressAt(9, 30), " 2", 0},
      {"right button", [](ScriptedKeys& k) { k.Extended(kDown).MouseButtons(2); }, "~", 0},
      {"F1", [](ScriptedKeys& k) { k.MouseButtons(1).Extended(scan::kF1); }, "~", 1},
      {"!", [](ScriptedKeys& k) { k.MouseButtons(1).Type("!"); }, "!", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestMachine tm;
    const Outcome run = RunMenu(tm, kGaps, kGapItems, c.keys);
    EXPECT_EQ(run.choice, c.choice);
    EXPECT_EQ(tm.mouse().Read().buttons, c.buttons);  // a button still held counts as up after a reset
  }
}

// The script has no mouse events, so the idle stretches must pass without moving the bar, and the
// one Down takes it from item 1 to item 2.
TEST(HighlightMenuTest, WithoutAPointingDeviceTheBarStaysPut) {
  TestMachine tm;
  const Outcome run = RunMenu(tm, kGaps, kGapItems, [](ScriptedKeys& k) { k.Idle(200).Extended(kDown).Idle(200).Type("\r"); });
  EXPECT_EQ(run.choice, " 2");
  EXPECT_FALSE(tm.mouse().present());
}

// Both columns start at screen column 20, so the menu counts as having one, while its last item is
// 3 and its highest 4. From item 3 the third Down takes the second column's top row, 8, which is
// item 1 again, and the fourth marks item 2. The first Up returns to item 1 and the others do
// nothing there.
TEST(HighlightMenuTest, AMenuThatEndsInBlanksDoesNotHang) {
  // A layout whose last rows hold no items: the bar stops at the screen's edge.
  TestMachine tm;
  // It promises a fourth item that the screen does not hold.
  const MenuLayout layout{.first = {.left = 20, .top = 8, .bottom = 10, .last = 3},
                          .second = MenuColumn{.left = 20, .top = 8, .bottom = 10, .last = 4},
                          .width = 30,
                          .fore = kFore,
                          .back = kBack};
  const Outcome run = RunMenu(tm, layout, {{8, 20, 1}, {9, 20, 2}, {10, 20, 3}},
                          Ext({kDown, kDown, kDown, kDown, kUp, kUp, kUp, kUp, kUp, kUp}));
  EXPECT_EQ(run.choice, " 1");
}

}  // namespace
}  // namespace talmero
