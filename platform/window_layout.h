// Where the console's 80 x 25 cells go in a terminal window of another size,
// and how they look without colour. Pure functions of a frame and a window
// size, shared by the terminal, the mouse and the tests.
//
// A window of 80 columns or more and 25 rows or more shows the screen
// centred. A window of 24 rows shows every row of the frame but one that
// holds nothing: a row of blanks first, else a row of blanks and upright
// frame lines, else a row of blanks and any frame lines; the lowest such row
// not holding a visible cursor, so that the rows above it stay where they
// are. A frame with no such row (every screen of these programs has one)
// leaves out the lowest row without the cursor. Smaller windows have no
// layout: they get the size notice.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/console.h"

namespace talmero {

struct WindowLayout {
  int top = 0;     // window row (from 0) of the first row shown
  int left = 0;    // window column (from 0) of console column 1
  int hidden = 0;  // the console row (1 to 25) left out, 0 when every row is shown
  bool operator==(const WindowLayout&) const = default;

  // The window row (from 0) that shows console row (1 to 25); the hidden
  // row gives the window row of the row above it (the cursor, when it is
  // hidden, may stand there).
  int WindowRow(int row) const;
  int WindowCol(int col) const { return left + col - 1; }
  // The console row and column (from 1) under window row and column (from
  // 1, as terminals report a pointer); places beside the screen give the
  // nearest row or column of it.
  int ConsoleRow(int window_row) const;
  int ConsoleCol(int window_col) const;
};

// The fewest rows and columns a window needs to show every screen.
inline constexpr int kLeastRows = ScreenImage::kRows - 1;
inline constexpr int kLeastCols = ScreenImage::kCols;

// Whether a row holds nothing but blanks and frame lines.
bool RowHoldsNothing(const ScreenImage& image, int row);

// The row a window of 24 rows leaves out of this frame.
int RowToLeaveOut(const ScreenImage& image);

// The layout of this frame on a window of rows x cols, or nothing when the
// window is too small.
std::optional<WindowLayout> LayOut(const ScreenImage& image, int rows, int cols);

// How a cell is shown on a terminal without colour: reverse video, bold,
// both or neither.
enum MonoAttribute : std::uint8_t { kPlain = 0, kReverse = 1, kBold = 2 };

// The attributes of every cell of a frame on a terminal without colour, so
// that what colour sets apart stays apart. The paper is the background of
// the frame lines (of the most cells when there are none), the ink their
// foreground. A cell on another background than the paper (a menu bar, a
// message, a field, a title) is shown in reverse video, and bold when its
// foreground is bright (9 to 15); blanks on black and shadows (dark grey on
// black) stay plain, as the black around the windows. A character on the
// paper in a bright colour other than the ink (the highlight colour of
// prompts and labels) is bold. Frame lines and the ink's text are plain.
// Underline is not used: under the forms' leaders of dots and their frame
// lines it would read as noise.
std::array<std::uint8_t, ScreenImage::kRows * ScreenImage::kCols> MonoAttributes(const ScreenImage& image);

}  // namespace talmero
