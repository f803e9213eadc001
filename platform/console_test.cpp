/*
 * Checks the screen model by writing to a Console and reading cells, cursor and text back. Most
 * tests run without a backend; the one on lazy drawing counts the frames that a small backend of
 * its own receives.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

namespace talmero {
namespace {

TEST(ConsoleTest, PrintAdvancesWrapsAndKeepsColours) {
  Console screen;
  screen.SetColour(14, 1);
  // Column 79 takes "a" and column 80 takes "b", which leaves a wrap pending; "c" then carries it
  // out and lands in row 4, column 1.
  screen.PrintAt(3, 79, "abc");
  EXPECT_EQ(screen.TextAt(3, 79, 2), "ab");
  EXPECT_EQ(screen.CharAt(4, 1), 'c');
  EXPECT_EQ(screen.CellAt(4, 1).fore, 14);
  EXPECT_EQ(screen.CellAt(4, 1).back, 1);
  EXPECT_EQ(screen.row(), 4);
  EXPECT_EQ(screen.col(), 2);
}

TEST(ConsoleTest, ColourNumbersAreTakenModuloTheirRange) {
  Console screen;
  // 31 & 15 is 15, and 9 & 7 is 1.
  screen.SetColour(31, 9);
  screen.Print("x");
  EXPECT_EQ(screen.CellAt(1, 1).fore, 15);
  EXPECT_EQ(screen.CellAt(1, 1).back, 1);
}

TEST(ConsoleTest, FillingTheLastRowDoesNotScrollButAnEndOfLineDoes) {
  Console screen;
  screen.PrintAt(1, 1, "top");
  screen.PrintAt(25, 1, std::string(80, '#'));
  EXPECT_EQ(screen.TextAt(1, 1, 3), "top");
  EXPECT_EQ(screen.TextAt(25, 80, 1), "#");
  // The 80th "#" left the wrap pending, so this one line end scrolls exactly once.
  screen.PrintLine();
  EXPECT_EQ(screen.TextAt(24, 1, 2), "##");
  EXPECT_EQ(screen.TextAt(25, 1, 2), "  ");
  EXPECT_EQ(screen.row(), 25);
  EXPECT_EQ(screen.col(), 1);
}

TEST(ConsoleTest, ClearFillsWithTheColourInForceAndHomesTheCursor) {
  Console screen;
  screen.PrintAt(10, 10, "text");
  screen.SetColour(0, 0);
  screen.Clear();
  EXPECT_EQ(screen.TextAt(10, 10, 4), "    ");
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(screen.CellAt(25, 80), (Cell{' ', 0, 0}));
  EXPECT_EQ(screen.row(), 1);
  EXPECT_EQ(screen.col(), 1);
}

TEST(ConsoleTest, LocateClampsToTheScreen) {
  Console screen;
  screen.Locate(0, 99);
  EXPECT_EQ(screen.row(), 1);
  EXPECT_EQ(screen.col(), 80);
}

// The backend sees the screen only when the program waits, not per write.
TEST(ConsoleTest, DrawingIsLazy) {
  struct CountingBackend : ConsoleBackend {
    int presents = 0;
    void Present(const ScreenImage&) override { ++presents; }
    void Restore() override {}
  } backend;
  // The console keeps a bare pointer, so the backend is declared first and destroyed last.
  Console screen(&backend);
  screen.Print("first");  // shown no later than the first tick after 1/30 s
  const int after_first = backend.presents;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 10000; ++i) screen.PrintAt(5, 1, std::to_string(i));
  // The bound's extra 1 allows for a frame that was already nearly due when the loop began.
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // At most one update per 1/30 s of work, however many writes.
  EXPECT_LE(backend.presents - after_first, 1 + elapsed.count() / 33);
  screen.Flush();
  EXPECT_EQ(screen.TextAt(5, 1, 4), "9999");
  const int flushed = backend.presents;
  screen.Flush();  // nothing changed
  EXPECT_EQ(backend.presents, flushed);
}

TEST(ConsoleTest, DumpShowsCp437AsUnicode) {
  Console screen;
  screen.PrintAt(1, 1, "\xC9\xCD\x9C");
  // Nine bytes: two glyphs of three, the pound sign of two, and the newline.
  EXPECT_EQ(screen.Dump().substr(0, 9), "\u2554\u2550\u00A3\n");
}

}  // namespace
}  // namespace talmero
