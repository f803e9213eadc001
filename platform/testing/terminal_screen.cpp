/*
 * Plays a byte stream onto a grid of cells. Feed splits the bytes into CSI sequences, string
 * sequences and UTF-8 characters; Csi moves the cursor, erases cells and sets the current colours,
 * which Feed then stores with each character. Cursor and colours persist between calls of Feed, so
 * output may come in several pieces, but each sequence or character must be whole within its
 * piece. An unexpected final letter, SGR parameter or control byte fails the running test.
 */
#include "platform/testing/terminal_screen.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/cp437.h"

namespace talmero::testing {

TerminalScreen::TerminalScreen(int cols, int rows)
    : cols_(cols), rows_(rows), cells_(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows)) {}

const ShownCell& TerminalScreen::At(int col, int row) const {
  // Cells lie row by row: on 80 columns, row 2 and column 5 give index 165. An index past the last
  // cell throws std::out_of_range.
  return cells_.at(static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(col));
}

std::string TerminalScreen::Text(int row, int col, int count) const {
  std::string out;
  // A negative count reads to the right edge, and a larger one is cut there: column 75 with count
  // 10 gives columns 75 to 79 of 80.
  const int end = count < 0 ? cols_ : std::min(cols_, col + count);
  for (int c = col; c < end; ++c) out += At(c, row).ch == 0 ? std::string("\1") : Utf8(At(c, row).ch);
  return out;
}

long TerminalScreen::Rgb(const std::string& sgr) {
  int kind = 0, two = 0, r = 0, g = 0, b = 0;
  char s1 = 0, s2 = 0, s3 = 0, s4 = 0;
  std::istringstream in(sgr);
  // The leading 38 or 48 is read but not compared, so both kinds pass. "38;5;12" runs out of
  // numbers and gives -1, as does an empty string.
  if (!(in >> kind >> s1 >> two >> s2 >> r >> s3 >> g >> s4 >> b) || two != 2) return -1;
  return static_cast<long>(r) << 16 | static_cast<long>(g) << 8 | b;
}

void TerminalScreen::Csi(const std::string& parameters, char final) {
  std::vector<int> numbers;
  std::vector<std::string> parts;
  std::string part;
  // The added ';' closes the last parameter and turns an empty string into the single parameter 0,
  // so numbers[0] exists in every case below.
  for (const char c : parameters + ";") {
    if (c == ';') {
      parts.push_back(part);
      numbers.push_back(part.empty() ? 0 : std::stoi(part));
      part.clear();
    } else {
      part += c;
    }
  }
  switch (final) {
    case 'H':
      // Positions in the sequence count from 1, and a missing or zero one means 1: "5;10" sets
      // row_ 4 and col_ 9.
      row_ = std::max(1, numbers[0]) - 1;
      col_ = numbers.size() > 1 ? std::max(1, numbers[1]) - 1 : 0;
      return;
    case 'J':
      if (numbers[0] == 2) cells_.assign(cells_.size(), ShownCell{});
      return;
    case 'X':
      // Erases from the cursor without moving it, one cell when no count is given, and stops at
      // the right edge.
      for (int i = 0; i < std::max(1, numbers[0]) && col_ + i < cols_; ++i)
        cells_[static_cast<std::size_t>(row_ * cols_ + col_ + i)] = ShownCell{};
      return;
    case 'm':
      for (std::size_t i = 0; i < parts.size(); ++i) {
        const int n = numbers[i];
        if (n == 0) {
          fore_.clear();
          back_.clear();
        } else if ((n == 38 || n == 48) && i + 1 < parts.size()) {
          // Selector 2 takes five parameters (38;2;R;G;B), another three (38;5;N). They are joined
          // again into one string for Rgb to read, and i ends on the last of them, as the loop
          // adds one more.
          const std::size_t count = numbers[i + 1] == 2 ? 5 : 3;
          std::string colour;
          for (std::size_t j = i; j < i + count && j < parts.size(); ++j) colour += (j > i ? ";" : "") + parts[j];
          (n == 38 ? fore_ : back_) = colour;
          i += count - 1;
        } else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) {
          fore_ = parts[i];
        } else if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107)) {
          back_ = parts[i];
        } else {
          ADD_FAILURE() << "an SGR parameter not expected: " << n;
        }
      }
      return;
    default:
      ADD_FAILURE() << "a CSI sequence not expected: " << parameters << final;
  }
}

void TerminalScreen::Feed(const std::string& bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) ++end;
      // A failed ASSERT returns from Feed, so the rest of the bytes is not played.
      ASSERT_LT(end, bytes.size()) << "an unterminated CSI sequence";
      Csi(bytes.substr(i + 2, end - i - 2), bytes[end]);
      i = end + 1;
      continue;
    }
    if (byte == 0x1b && i + 1 < bytes.size() && (bytes[i + 1] == '_' || bytes[i + 1] == 'P' || bytes[i + 1] == ']')) {
      const bool osc = bytes[i + 1] == ']';
      std::size_t end = i + 2;
      for (;; ++end) {
        ASSERT_LT(end, bytes.size()) << "an unterminated picture sequence";
        // BEL ends an OSC string only; APC and DCS strings run on to ESC \, which ends an OSC
        // string too.
        if (osc && bytes[end] == '\x07') {
          ++end;
          break;
        }
        if (bytes[end] == '\x1b' && end + 1 < bytes.size() && bytes[end + 1] == '\\') {
          end += 2;
          break;
        }
      }
      pictures_.push_back({col_, row_, bytes.substr(i, end - i)});
      i = end;
      continue;
    }
    ASSERT_GE(byte, 0x20) << "a control byte " << int{byte} << " at " << i;
    // One UTF-8 character.
    std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    // The shift leaves the payload bits of the lead byte: for E2 94 80 the mask is 0x0F, and the
    // three bytes give U+2500.
    char32_t ch = length == 1 ? byte : byte & (0x7F >> length);
    for (std::size_t k = 1; k < length && i + k < bytes.size(); ++k)
      ch = ch << 6 | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
    i += length;
    // There is no wrapping or scrolling: characters past the edge are dropped while col_ counts
    // on, until the next positioning.
    if (col_ < cols_ && row_ < rows_) {
      ShownCell& cell = cells_[static_cast<std::size_t>(row_ * cols_ + col_)];
      cell.ch = ch;
      cell.fore = fore_;
      cell.back = back_;
    }
    ++col_;
  }
}

}  // namespace talmero::testing
