/*
 * Fits the console frame to a window and chooses attributes for terminals without colour. LayOut
 * centres the frame or, when a row must go, lets RowToLeaveOut choose it by the ranks of RowKind;
 * the resulting WindowLayout converts rows and columns without looking at the frame again.
 * MonoAttributes is independent of this: it first counts colours over the whole frame, then judges
 * each cell against them.
 */
#include "platform/window_layout.h"

#include <algorithm>

namespace talmero {

namespace {

constexpr int kRows = ScreenImage::kRows;
constexpr int kCols = ScreenImage::kCols;

bool Blank(std::uint8_t ch) { return ch == ' ' || ch == 0 || ch == 0xFF; }
// The single and double lines of code page 437, corners and crossings.
bool FrameLine(std::uint8_t ch) { return ch >= 0xB3 && ch <= 0xDA; }
bool UprightLine(std::uint8_t ch) { return ch == 0xB3 || ch == 0xBA; }

// 0: blanks only; 1: blanks and upright lines; 2: blanks and any frame
// lines; 3: something else.
int RowKind(const ScreenImage& image, int row) {
  // The kind only rises: an upright line after a horizontal one leaves it at 2.
  int kind = 0;
  for (int c = 1; c <= kCols; ++c) {
    const std::uint8_t ch = image.at(row, c).ch;
    if (Blank(ch)) continue;
    if (UprightLine(ch))
      kind = std::max(kind, 1);
    else if (FrameLine(ch))
      kind = 2;
    else
      return 3;
  }
  return kind;
}

template <std::size_t N>
int MostCommon(const std::array<int, N>& counts, int fallback) {
  // The fallback is also an index, so it must be below N. It wins ties and empty counts; among
  // others the lowest index wins a tie.
  int best = fallback;
  for (std::size_t i = 0; i < N; ++i)
    if (counts[i] > counts[static_cast<std::size_t>(best)]) best = static_cast<int>(i);
  return best;
}

}  // namespace

int WindowLayout::WindowRow(int row) const {
  row = std::clamp(row, 1, kRows);
  if (hidden == 0 || row < hidden) return top + row - 1;
  // With row 7 hidden and top 0, rows 6 and 7 both give 5 and row 8 gives 6. The max matters when
  // row 1 is hidden: it then shares the top line with row 2.
  return top + std::max(row - 2, 0);
}

int WindowLayout::ConsoleRow(int window_row) const {
  const int shown = hidden == 0 ? kRows : kRows - 1;
  // The index counts shown rows from 0. With row 7 hidden and top 0, window row 6 gives index 5
  // and console row 6, window row 7 gives index 6 and console row 8.
  const int index = std::clamp(window_row - 1 - top, 0, shown - 1);
  if (hidden == 0 || index + 1 < hidden) return index + 1;
  return index + 2;
}

int WindowLayout::ConsoleCol(int window_col) const { return std::clamp(window_col - left, 1, kCols); }

bool RowHoldsNothing(const ScreenImage& image, int row) { return RowKind(image, row) < 3; }

int RowToLeaveOut(const ScreenImage& image) {
  const int cursor_row = image.cursor.visible ? image.cursor.row : 0;
  int best = 0;
  // Above every kind, so the first row tried is always taken. Going upwards with a strict
  // comparison keeps the lowest row of equal kind.
  int best_kind = 4;
  for (int r = kRows; r >= 1; --r) {
    if (r == cursor_row) continue;
    const int kind = RowKind(image, r);
    if (kind < best_kind) {
      best = r;
      best_kind = kind;
    }
  }
  return best;
}

std::optional<WindowLayout> LayOut(const ScreenImage& image, int rows, int cols) {
  if (rows < kLeastRows || cols < kLeastCols) return std::nullopt;
  WindowLayout layout;
  layout.left = (cols - kCols) / 2;
  // Below kRows only 24 rows can remain after the check above, so leaving out one row is enough
  // and top stays 0.
  if (rows >= kRows)
    layout.top = (rows - kRows) / 2;
  else
    layout.hidden = RowToLeaveOut(image);
  return layout;
}

std::array<std::uint8_t, ScreenImage::kRows * ScreenImage::kCols> MonoAttributes(const ScreenImage& image) {
  std::array<int, 8> frame_backs{}, all_backs{};
  std::array<int, 16> frame_fores{};
  for (const Cell& cell : image.cells) {
    ++all_backs[cell.back & 7];
    if (FrameLine(cell.ch)) {
      ++frame_backs[cell.back & 7];
      ++frame_fores[cell.fore & 15];
    }
  }
  const bool framed = std::any_of(frame_backs.begin(), frame_backs.end(), [](int n) { return n > 0; });
  // Frame lines decide where there are any, since black around a small window may fill more cells
  // than its own background.
  const int paper = framed ? MostCommon(frame_backs, 0) : MostCommon(all_backs, 0);
  int ink = MostCommon(frame_fores, 7);
  // Without frame lines their foreground counts are all zero, so the ink is taken from the
  // characters on the paper instead.
  if (!framed) {
    std::array<int, 16> fores{};
    for (const Cell& cell : image.cells)
      if ((cell.back & 7) == paper && !Blank(cell.ch)) ++fores[cell.fore & 15];
    ink = MostCommon(fores, 7);
  }
  std::array<std::uint8_t, kRows * kCols> attributes{};
  for (std::size_t i = 0; i < image.cells.size(); ++i) {
    const Cell& cell = image.cells[i];
    const int fore = cell.fore & 15;
    const int back = cell.back & 7;
    // Starts at 9 because 8, dark grey, is not meant to stand out.
    const bool bright = fore >= 9;
    const bool around = back == 0 && (Blank(cell.ch) || fore == 8);
    std::uint8_t a = kPlain;
    // With paper 1, a field of 14 on 4 gets reverse and bold (3), a message of 0 on 3 only reverse
    // (1).
    if (back != paper && !around) {
      a = kReverse;
      if (bright) a |= kBold;
    } else if (bright && fore != ink && !FrameLine(cell.ch)) {
      a = kBold;
    }
    attributes[i] = a;
  }
  return attributes;
}

}  // namespace talmero
