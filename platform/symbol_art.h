// Symbol art of a frame: the cells of a window, each a character in two
// colours, and the frame's texts written over the picture as characters.
// A part of the terminal picture (terminal_picture.h), which is what the
// display and the tests use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/display.h"

namespace talmero {

enum class ColourDepth;

// The cells a picture covers in a window.
struct PicturePlace {
  int left = 0, top = 0, cols = 0, rows = 0;
};

// A cell of symbol art: a character with its colours (0xRRGGBB). Cells that
// neither the picture nor a text covers are left as the terminal has them.
struct SymbolCell {
  char32_t ch = U' ';
  std::uint32_t fore = 0, back = 0;
  bool set = false;
};

struct SymbolScreen {
  int cols = 0, rows = 0;
  PicturePlace picture;
  std::vector<SymbolCell> cells;
  SymbolCell& At(int col, int row) {
    return cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(col)];
  }
  const SymbolCell& At(int col, int row) const {
    return cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(col)];
  }
};

// The line that says where a sharp picture of each chart is to be had.
inline constexpr char kChartDirectoryHint[] =
    "For a sharp picture of each chart, set TALMERO_CHART_DIR to a directory.";

// Writes the frame's texts over the picture already on the screen (see
// TerminalPicture::Encode), and with hint the hint where the window has room
// for it.
void WriteFrameTexts(const Framebuffer& frame, SymbolScreen& screen, bool hint);

// The bytes that put the screen's cells on a terminal: runs of cells
// positioned one by one, in colours of the depth given.
std::string PrintSymbols(const SymbolScreen& screen, ColourDepth depth);

}  // namespace talmero
