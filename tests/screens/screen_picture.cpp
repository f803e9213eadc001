// screen-picture: draws a screen as a PNG file, as a PC's colour display
// would show it, in DejaVu Sans Mono.
//
//   screen-picture DUMP PNG           a screen dump of the console (tests/screens/*.dump)
//   screen-picture --ansi TEXT PNG    a terminal's screen as `tmux capture-pane -e -p` gives it:
//                                     UTF-8 text with SGR colour sequences, one line a row
//
// Box-drawing lines and block elements are drawn as shapes that fill their
// cell, so that boxes join and block pictures have no seams; every other
// character comes from the font.
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/testing/screen_dump.h"

namespace {

struct Rgb {
  double r = 0, g = 0, b = 0;
};

struct PictureCell {
  char32_t ch = U' ';
  Rgb fore{0.667, 0.667, 0.667};
  Rgb back{};
};

struct Picture {
  int rows = 0, cols = 0;
  std::vector<PictureCell> cells;
  std::optional<talmero::CursorState> cursor;
  PictureCell& at(int row, int col) { return cells[static_cast<std::size_t>((row - 1) * cols + (col - 1))]; }
};

Rgb FromHex(unsigned value) {
  return {((value >> 16) & 255) / 255.0, ((value >> 8) & 255) / 255.0, (value & 255) / 255.0};
}

// The colour display's 16 colours, in the PC's order.
Rgb PcColour(int index) {
  static const unsigned kPalette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                        0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                        0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  return FromHex(kPalette[index & 15]);
}

// A terminal's colour number (ANSI order: black red green yellow blue
// magenta cyan white, then bright) in the PC palette; 16-255 as xterm has them.
Rgb TerminalColour(int index) {
  static const int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  if (index < 16) return PcColour(kAnsiToPc[index % 8] + (index >= 8 ? 8 : 0));
  if (index < 232) {
    const int n = index - 16;
    const auto level = [](int v) { return v == 0 ? 0.0 : (55 + 40 * v) / 255.0; };
    return {level(n / 36), level(n / 6 % 6), level(n % 6)};
  }
  const double grey = (8 + 10 * (index - 232)) / 255.0;
  return {grey, grey, grey};
}

Picture FromImage(const talmero::ScreenImage& image) {
  Picture p;
  p.rows = talmero::ScreenImage::kRows;
  p.cols = talmero::ScreenImage::kCols;
  p.cells.resize(static_cast<std::size_t>(p.rows * p.cols));
  for (int r = 1; r <= p.rows; ++r)
    for (int c = 1; c <= p.cols; ++c) {
      const talmero::Cell& cell = image.at(r, c);
      p.at(r, c) = {talmero::Cp437ToUnicode(cell.ch), PcColour(cell.fore), PcColour(cell.back)};
    }
  if (image.cursor.visible) p.cursor = image.cursor;
  return p;
}

std::vector<char32_t> Decode(const std::string& text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : 0;
    char32_t cp = extra == 0 ? lead : (lead & (0x3F >> extra));
    for (int k = 1; k <= extra && i + k < text.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(cp);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

// A terminal's screen from capture-pane's text: SGR sequences set the colours
// (default: grey on black), other escape sequences are skipped.
Picture FromAnsi(const std::string& text, int rows, int cols) {
  Picture p;
  p.rows = rows;
  p.cols = cols;
  p.cells.resize(static_cast<std::size_t>(rows * cols));
  const Rgb default_fore = PcColour(7), default_back = PcColour(0);
  Rgb fore = default_fore, back = default_back;
  bool bold = false, reverse = false;
  int fore_index = -1;  // a colour number 0-7 that bold brightens
  std::istringstream lines(text);
  std::string line;
  for (int r = 1; r <= rows && std::getline(lines, line); ++r) {
    const std::vector<char32_t> points = Decode(line);
    int c = 1;
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (points[i] == 0x1B && i + 1 < points.size() && points[i + 1] == U'[') {
        std::size_t end = i + 2;
        while (end < points.size() && !(points[end] >= 0x40 && points[end] <= 0x7E)) ++end;
        if (end < points.size() && points[end] == U'm') {
          std::vector<int> codes;
          int value = 0;
          bool any = false;
          for (std::size_t k = i + 2; k < end; ++k) {
            if (points[k] == U';' || points[k] == U':') {
              codes.push_back(any ? value : 0), value = 0, any = false;
            } else {
              value = value * 10 + static_cast<int>(points[k] - U'0'), any = true;
            }
          }
          codes.push_back(any ? value : 0);
          for (std::size_t k = 0; k < codes.size(); ++k) {
            const int code = codes[k];
            if (code == 0) fore = default_fore, back = default_back, bold = reverse = false, fore_index = -1;
            else if (code == 1) bold = true;
            else if (code == 22) bold = false;
            else if (code == 7) reverse = true;
            else if (code == 27) reverse = false;
            else if (code >= 30 && code <= 37) fore = TerminalColour(code - 30), fore_index = code - 30;
            else if (code == 39) fore = default_fore, fore_index = -1;
            else if (code >= 40 && code <= 47) back = TerminalColour(code - 40);
            else if (code == 49) back = default_back;
            else if (code >= 90 && code <= 97) fore = TerminalColour(code - 90 + 8), fore_index = -1;
            else if (code >= 100 && code <= 107) back = TerminalColour(code - 100 + 8);
            else if ((code == 38 || code == 48) && k + 2 < codes.size() && codes[k + 1] == 5) {
              (code == 38 ? fore : back) = TerminalColour(codes[k + 2] & 255);
              if (code == 38) fore_index = codes[k + 2] < 8 ? codes[k + 2] : -1;
              k += 2;
            } else if ((code == 38 || code == 48) && k + 4 < codes.size() && codes[k + 1] == 2) {
              (code == 38 ? fore : back) = Rgb{codes[k + 2] / 255.0, codes[k + 3] / 255.0, codes[k + 4] / 255.0};
              if (code == 38) fore_index = -1;
              k += 4;
            }
          }
        }
        i = end;
        continue;
      }
      if (points[i] < 0x20) continue;
      if (c <= cols) {
        Rgb shown = bold && fore_index >= 0 ? TerminalColour(fore_index + 8) : fore;
        p.at(r, c) = reverse ? PictureCell{points[i], back, shown} : PictureCell{points[i], shown, back};
      }
      ++c;
    }
    // The rest of the row: blanks in the colours in force, as the terminal erased it.
    for (; c <= cols; ++c) p.at(r, c) = PictureCell{U' ', fore, back};
  }
  return p;
}

constexpr double kCellWidth = 10;
constexpr double kCellHeight = 20;

void Fill(cairo_t* cr, const Rgb& colour, double x, double y, double w, double h) {
  cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

// The arms of a box-drawing character: weights up, right, down, left
// (0 none, 1 single, 2 double).
std::optional<std::string> BoxArms(char32_t ch) {
  static const struct {
    char32_t ch;
    const char* arms;
  } kBoxes[] = {
      {0x2500, "0101"}, {0x2502, "1010"}, {0x250C, "0110"}, {0x2510, "0011"}, {0x2514, "1100"}, {0x2518, "1001"},
      {0x251C, "1110"}, {0x2524, "1011"}, {0x252C, "0111"}, {0x2534, "1101"}, {0x253C, "1111"}, {0x2550, "0202"},
      {0x2551, "2020"}, {0x2552, "0210"}, {0x2553, "0120"}, {0x2554, "0220"}, {0x2555, "0012"}, {0x2556, "0021"},
      {0x2557, "0022"}, {0x2558, "1200"}, {0x2559, "2100"}, {0x255A, "2200"}, {0x255B, "1002"}, {0x255C, "2001"},
      {0x255D, "2002"}, {0x255E, "1210"}, {0x255F, "2120"}, {0x2560, "2220"}, {0x2561, "1012"}, {0x2562, "2021"},
      {0x2563, "2022"}, {0x2564, "0212"}, {0x2565, "0121"}, {0x2566, "0222"}, {0x2567, "1202"}, {0x2568, "2101"},
      {0x2569, "2202"}, {0x256A, "1212"}, {0x256B, "2121"}, {0x256C, "2222"}, {0x2574, "0001"}, {0x2575, "1000"},
      {0x2576, "0100"}, {0x2577, "0010"},
  };
  for (const auto& b : kBoxes)
    if (b.ch == ch) return std::string(b.arms);
  return std::nullopt;
}

// A box-drawing character as lines: a single arm runs along the middle of
// the cell, a double arm as two lines either side; where arms meet, each
// line runs on to the far line of the arms across it, so corners and tees
// close.
void DrawBox(cairo_t* cr, const std::string& arms, double x, double y) {
  const double w = kCellWidth, h = kCellHeight, cx = x + w / 2, cy = y + h / 2, line = 2, gap = 3;
  const int up = arms[0] - '0', right = arms[1] - '0', down = arms[2] - '0', left = arms[3] - '0';
  const int vertical = std::max(up, down), horizontal = std::max(left, right);
  cairo_set_line_width(cr, line);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  const auto segment = [&](double x0, double y0, double x1, double y1) {
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
  };
  // How far past the middle an arm's line reaches: to the far side of the
  // arms across it (their outer line), or just over the middle line.
  const double across_h = (horizontal == 2 ? gap : 0) + line / 2;
  const double across_v = (vertical == 2 ? gap : 0) + line / 2;
  const auto horizontal_arm = [&](int weight, bool to_right) {
    const double edge = to_right ? x + w : x;
    const double dir = to_right ? 1 : -1;
    if (weight == 1) {
      // Between arms up and down a single line stops at the near one.
      const double reach = vertical == 2 && up > 0 && down > 0 ? -gap + line / 2 : across_v;
      segment(cx - dir * reach, cy, edge, cy);
    } else if (weight == 2) {
      // The outer line (away from a vertical arm on that side) closes the
      // corner; the inner one stops at the near vertical line.
      for (double side : {-1.0, 1.0}) {
        const bool arm_on_side = side < 0 ? up > 0 : down > 0;
        const double reach = vertical == 0 ? 0 : (arm_on_side ? -(vertical == 2 ? gap : 0) + line / 2 : across_v);
        segment(cx - dir * reach, cy + side * gap, edge, cy + side * gap);
      }
    }
  };
  const auto vertical_arm = [&](int weight, bool downward) {
    const double edge = downward ? y + h : y;
    const double dir = downward ? 1 : -1;
    if (weight == 1) {
      const double reach = horizontal == 2 && left > 0 && right > 0 ? -gap + line / 2 : across_h;
      segment(cx, cy - dir * reach, cx, edge);
    } else if (weight == 2) {
      for (double side : {-1.0, 1.0}) {
        const bool arm_on_side = side < 0 ? left > 0 : right > 0;
        const double reach = horizontal == 0 ? 0 : (arm_on_side ? -(horizontal == 2 ? gap : 0) + line / 2 : across_h);
        segment(cx + side * gap, cy - dir * reach, cx + side * gap, edge);
      }
    }
  };
  horizontal_arm(right, true);
  horizontal_arm(left, false);
  vertical_arm(down, true);
  vertical_arm(up, false);
}

// Block elements (U+2580 to U+259F): parts of the cell filled, or shaded.
bool DrawBlock(cairo_t* cr, char32_t ch, const Rgb& fore, const Rgb& back, double x, double y) {
  const double w = kCellWidth, h = kCellHeight;
  if (ch == 0x2580) return Fill(cr, fore, x, y, w, h / 2), true;
  if (ch >= 0x2581 && ch <= 0x2588) {
    const double part = h * (ch - 0x2580) / 8;
    return Fill(cr, fore, x, y + h - part, w, part), true;
  }
  if (ch >= 0x2589 && ch <= 0x258F) {
    const double part = w * (0x2590 - ch) / 8;
    return Fill(cr, fore, x, y, part, h), true;
  }
  if (ch == 0x2590) return Fill(cr, fore, x + w / 2, y, w / 2, h), true;
  if (ch >= 0x2591 && ch <= 0x2593) {
    const double share = (ch - 0x2590) / 4.0;
    return Fill(cr, {fore.r * share + back.r * (1 - share), fore.g * share + back.g * (1 - share),
                     fore.b * share + back.b * (1 - share)},
                x, y, w, h),
           true;
  }
  if (ch == 0x2594) return Fill(cr, fore, x, y, w, h / 8), true;
  if (ch == 0x2595) return Fill(cr, fore, x + w * 7 / 8, y, w / 8, h), true;
  // Quadrants: bits upper-left, upper-right, lower-left, lower-right.
  static const struct {
    char32_t ch;
    int bits;
  } kQuadrants[] = {{0x2596, 4}, {0x2597, 8}, {0x2598, 1},  {0x2599, 13}, {0x259A, 9},
                    {0x259B, 7}, {0x259C, 11}, {0x259D, 2}, {0x259E, 6},  {0x259F, 14}};
  for (const auto& q : kQuadrants)
    if (q.ch == ch) {
      for (int i = 0; i < 4; ++i)
        if (q.bits & (1 << i)) Fill(cr, fore, x + (i % 2) * w / 2, y + (i / 2) * h / 2, w / 2, h / 2);
      return true;
    }
  return false;
}

void Draw(const Picture& p, const std::string& png) {
  const int width = static_cast<int>(p.cols * kCellWidth), height = static_cast<int>(p.rows * kCellHeight);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "DejaVu Sans Mono", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 16);
  cairo_font_extents_t font;
  cairo_font_extents(cr, &font);
  const double baseline = (kCellHeight - (font.ascent + font.descent)) / 2 + font.ascent;
  for (int r = 1; r <= p.rows; ++r)
    for (int c = 1; c <= p.cols; ++c) {
      const PictureCell& cell = const_cast<Picture&>(p).at(r, c);
      const double x = (c - 1) * kCellWidth, y = (r - 1) * kCellHeight;
      Fill(cr, cell.back, x, y, kCellWidth, kCellHeight);
      if (cell.ch == U' ' || cell.ch == 0xA0 || cell.ch == 0) continue;
      if (DrawBlock(cr, cell.ch, cell.fore, cell.back, x, y)) continue;
      cairo_set_source_rgb(cr, cell.fore.r, cell.fore.g, cell.fore.b);
      if (const auto arms = BoxArms(cell.ch)) {
        DrawBox(cr, *arms, x, y);
        continue;
      }
      const std::string text = talmero::Utf8(cell.ch);
      cairo_text_extents_t extents;
      cairo_text_extents(cr, text.c_str(), &extents);
      cairo_move_to(cr, x + (kCellWidth - extents.x_advance) / 2, y + baseline);
      cairo_show_text(cr, text.c_str());
    }
  if (p.cursor) {
    // The cursor's scan lines of the 8-line cell, in the colour of its cell's text.
    const PictureCell& cell = const_cast<Picture&>(p).at(p.cursor->row, p.cursor->col);
    const double top = kCellHeight * p.cursor->first_line / 8, bottom = kCellHeight * (p.cursor->last_line + 1) / 8;
    Fill(cr, cell.fore, (p.cursor->col - 1) * kCellWidth, (p.cursor->row - 1) * kCellHeight + top, kCellWidth,
         bottom - top);
  }
  cairo_destroy(cr);
  const cairo_status_t status = cairo_surface_write_to_png(surface, png.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot write " + png + ": " + cairo_status_to_string(status));
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// Gives back what cairo and fontconfig keep for the life of the process, so
// that a leak checker sees only leaks.
struct LibraryCaches {
  ~LibraryCaches() {
    cairo_debug_reset_static_data();
    FcFini();
  }
};

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const LibraryCaches caches;
  try {
    if (args.size() == 2) {
      std::string problem;
      const auto image = talmero::testing::ParseScreenDump(ReadAll(args[0]), &problem);
      if (!image) throw std::runtime_error(args[0] + " is not a screen dump: " + problem);
      Draw(FromImage(*image), args[1]);
      return 0;
    }
    if (args.size() == 3 && args[0] == "--ansi") {
      const std::string text = ReadAll(args[1]);
      int rows = 0, cols = 0;
      std::istringstream lines(text);
      for (std::string line; std::getline(lines, line); ++rows) {
        int shown = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
          if (line[i] == '\x1b') {
            while (i < line.size() && !(line[i] >= 0x40 && line[i] <= 0x7E && line[i] != '[')) ++i;
            continue;
          }
          if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++shown;
        }
        cols = std::max(cols, shown);
      }
      Draw(FromAnsi(text, rows, std::max(cols, 80)), args[2]);
      return 0;
    }
    std::cerr << "usage: screen-picture DUMP PNG | screen-picture --ansi CAPTURE PNG\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "screen-picture: " << e.what() << "\n";
    return 1;
  }
}
