// What a terminal shows after the bytes of a picture: enough of a terminal
// to read the encoder's output in tests. It keeps the characters written
// to each cell with the colours they were written in, follows cursor
// positioning, erasing and colours, and sets aside the picture sequences
// (APC, DCS and OSC strings) with the cell where each one began.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace talmero::testing {

struct ShownCell {
  char32_t ch = 0;  // 0: nothing written
  std::string fore, back;  // the SGR parameters of the colours ("38;2;0;170;0"), empty for the default
};

struct PictureSequence {
  int col = 0, row = 0;  // from 0
  std::string bytes;     // ESC to the end of its terminator
};

class TerminalScreen {
 public:
  TerminalScreen(int cols, int rows);
  // Reads bytes; a control or sequence it does not know fails the test.
  void Feed(const std::string& bytes);

  const ShownCell& At(int col, int row) const;
  int cols() const { return cols_; }
  int rows() const { return rows_; }
  const std::vector<PictureSequence>& pictures() const { return pictures_; }
  // The characters of a row from col, count of them, as UTF-8 ('\1' for a
  // cell where nothing was written).
  std::string Text(int row, int col = 0, int count = -1) const;
  // The colour of "38;2;R;G;B" or "48;2;R;G;B" as 0xRRGGBB; -1 for another.
  static long Rgb(const std::string& sgr);

 private:
  void Csi(const std::string& parameters, char final);
  int cols_, rows_;
  int col_ = 0, row_ = 0;
  std::string fore_, back_;
  std::vector<ShownCell> cells_;
  std::vector<PictureSequence> pictures_;
};

}  // namespace talmero::testing
