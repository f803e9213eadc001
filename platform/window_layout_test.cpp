#include "platform/window_layout.h"

#include <gtest/gtest.h>

#include <string>

namespace talmero {
namespace {

void Put(ScreenImage& image, int row, int col, const std::string& text, int fore = 15, int back = 1) {
  for (std::size_t i = 0; i < text.size(); ++i)
    image.at(row, col + static_cast<int>(i)) =
        Cell{static_cast<std::uint8_t>(text[i]), static_cast<std::uint8_t>(fore), static_cast<std::uint8_t>(back)};
}

// A screen of text on every row, so that a test marks the rows that hold nothing.
ScreenImage Full() {
  ScreenImage image;
  for (int r = 1; r <= ScreenImage::kRows; ++r) Put(image, r, 1, "text");
  image.cursor.visible = false;
  return image;
}

TEST(WindowLayoutTest, WhichRowA24RowWindowLeavesOut) {
  const std::string upright = "\xB3      \xB3";     // a window's sides
  const std::string across = "\xD4\xCD\xCD\xCD\xBE";  // its bottom edge
  struct Case {
    const char* what;
    std::vector<std::pair<int, std::string>> rows;  // rows made to hold only this
    int cursor_row;                                 // 0: cursor hidden
    int expected;
  } cases[] = {
      {"the lowest blank row", {{3, ""}, {20, ""}}, 0, 20},
      {"not the row of a visible cursor", {{3, ""}, {20, ""}}, 20, 3},
      {"a blank row before a row of a window's sides", {{3, ""}, {24, upright}}, 0, 3},
      {"sides before an edge", {{5, across}, {12, upright}}, 0, 12},
      {"an edge when nothing else", {{5, across}}, 0, 5},
      {"the lowest row without the cursor when no row holds nothing", {}, 25, 24},
  };
  for (const Case& c : cases) {
    ScreenImage image = Full();
    for (const auto& [row, text] : c.rows) {
      Put(image, row, 1, "    ");
      Put(image, row, 10, text);
    }
    if (c.cursor_row > 0) {
      image.cursor.visible = true;
      image.cursor.row = c.cursor_row;
    }
    EXPECT_EQ(RowToLeaveOut(image), c.expected) << c.what;
  }
}

TEST(WindowLayoutTest, WindowRowsAndScreenRowsMapBothWays) {
  ScreenImage image = Full();
  Put(image, 7, 1, "    ");
  // 24 rows: row 7 is left out, the rows below it move up one line; the pointer on a line
  // is over the row shown there.
  const WindowLayout narrow = *LayOut(image, 24, 80);
  EXPECT_EQ(narrow, (WindowLayout{0, 0, 7}));
  for (int row = 1; row <= 25; ++row) {
    if (row == 7) continue;
    const int line = narrow.WindowRow(row);
    EXPECT_EQ(line, row < 7 ? row - 1 : row - 2) << row;
    EXPECT_EQ(narrow.ConsoleRow(line + 1), row) << row;
  }
  EXPECT_EQ(narrow.ConsoleCol(1), 1);
  EXPECT_EQ(narrow.ConsoleCol(80), 80);
  // Larger windows: centred, every row shown; beside the screen the nearest row and column.
  const WindowLayout large = *LayOut(image, 30, 101);
  EXPECT_EQ(large, (WindowLayout{2, 10, 0}));
  EXPECT_EQ(large.WindowRow(1), 2);
  EXPECT_EQ(large.WindowCol(1), 10);
  EXPECT_EQ(large.ConsoleRow(3), 1);
  EXPECT_EQ(large.ConsoleRow(27), 25);
  EXPECT_EQ(large.ConsoleRow(1), 1);
  EXPECT_EQ(large.ConsoleRow(30), 25);
  EXPECT_EQ(large.ConsoleCol(11), 1);
  EXPECT_EQ(large.ConsoleCol(5), 1);
  EXPECT_EQ(large.ConsoleCol(101), 80);
  EXPECT_EQ(*LayOut(image, 25, 80), (WindowLayout{0, 0, 0}));
  // Below 80 x 24 there is no layout: the size notice.
  EXPECT_FALSE(LayOut(image, 23, 80));
  EXPECT_FALSE(LayOut(image, 25, 79));
}

TEST(WindowLayoutTest, WithoutColourTheBarMessagesAndFieldsStandApart) {
  auto at = [](const std::array<std::uint8_t, 2000>& a, int row, int col) { return a[(row - 1) * 80 + (col - 1)]; };
  struct Colours {
    int normal_fore, normal_back, bar_fore, bar_back;
  } schemes[] = {
      {15, 1, 0, 7},  // white on blue, the bar black on grey
      {7, 0, 0, 7},   // grey on black
      {0, 7, 7, 0},   // black on grey, the bar grey on black
  };
  for (const Colours& s : schemes) {
    ScreenImage image;  // black around a window
    for (int r = 3; r <= 12; ++r) Put(image, r, 10, std::string(40, ' '), s.normal_fore, s.normal_back);
    Put(image, 3, 10, std::string(40, '\xCD'), s.normal_fore, s.normal_back);
    Put(image, 12, 10, std::string(40, '\xCD'), s.normal_fore, s.normal_back);
    Put(image, 5, 12, "Item one ....... 1", s.normal_fore, s.normal_back);
    Put(image, 6, 12, "Item two ....... 2", s.bar_fore, s.bar_back);
    const int highlight = s.normal_fore == 15 ? 14 : 15;
    Put(image, 8, 12, "Press a key", highlight, s.normal_back);
    Put(image, 10, 12, "Invalid Date", 0, 3);
    Put(image, 11, 12, "010490", 14, 4);
    Put(image, 13, 11, std::string(40, ' '), 8, 0);  // the window's shadow
    const auto a = MonoAttributes(image);
    const std::string scheme = std::to_string(s.normal_fore) + " on " + std::to_string(s.normal_back);
    EXPECT_EQ(at(a, 5, 12), kPlain) << scheme;
    EXPECT_EQ(at(a, 3, 20), kPlain) << scheme;
    EXPECT_EQ(at(a, 6, 12) & kReverse, kReverse) << scheme;
    EXPECT_EQ(at(a, 8, 12), kBold) << scheme;
    EXPECT_EQ(at(a, 10, 12), kReverse) << scheme;
    EXPECT_EQ(at(a, 11, 12), kReverse | kBold) << scheme;
    EXPECT_EQ(at(a, 13, 20), kPlain) << scheme;
    EXPECT_EQ(at(a, 20, 1), kPlain) << scheme;
  }
}

}  // namespace
}  // namespace talmero
