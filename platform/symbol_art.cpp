#include "platform/symbol_art.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>

#include "platform/cp437.h"
#include "platform/exact_maths.h"
#include "platform/terminal_picture.h"

namespace talmero {

namespace {

// The cells of a window that texts have taken: a text's own cells, and the
// cell before and after it in its direction, which keep it apart from the
// next one (two texts end to end would read as one).
class TextCells {
 public:
  TextCells(int cols, int rows) : cols_(cols), rows_(rows), grid_(static_cast<std::size_t>(cols * rows), kFree) {}

  // Whether n cells from col, row in direction (dx, dy) can take a text.
  bool Free(int col, int row, int dx, int dy, int n) const {
    for (int i = 0; i < n; ++i) {
      const int c = col + i * dx, r = row + i * dy;
      if (!Inside(c, r) || grid_[Index(c, r)] != kFree) return false;
    }
    for (const int i : {-1, n}) {
      const int c = col + i * dx, r = row + i * dy;
      if (Inside(c, r) && grid_[Index(c, r)] == kText) return false;
    }
    return true;
  }

  void Take(int col, int row, int dx, int dy, int n) {
    for (int i = 0; i < n; ++i) grid_[Index(col + i * dx, row + i * dy)] = kText;
    for (const int i : {-1, n}) {
      const int c = col + i * dx, r = row + i * dy;
      if (Inside(c, r) && grid_[Index(c, r)] == kFree) grid_[Index(c, r)] = kMargin;
    }
  }

 private:
  static constexpr std::uint8_t kFree = 0, kText = 1, kMargin = 2;
  bool Inside(int c, int r) const { return c >= 0 && r >= 0 && c < cols_ && r < rows_; }
  std::size_t Index(int c, int r) const { return static_cast<std::size_t>(r * cols_ + c); }
  int cols_, rows_;
  std::vector<std::uint8_t> grid_;
};

// How far a text may move from its place before it is left out.
constexpr int kFurthestMove = 8;

// The moves of k cells from a place, those along the text's direction first,
// towards the top left before the bottom right.
std::vector<std::pair<int, int>> Moves(int k, bool up) {
  std::vector<std::pair<int, int>> moves;  // (along, across)
  for (int across = 0; across <= k; ++across) {
    const int along = k - across;
    for (const int sa : {-1, 1})
      for (const int sc : {-1, 1}) {
        if ((along == 0 && sa > 0) || (across == 0 && sc > 0)) continue;
        moves.emplace_back(sa * along, sc * across);
      }
  }
  std::vector<std::pair<int, int>> cells;  // (dx, dy)
  for (const auto& [along, across] : moves) cells.emplace_back(up ? across : along, up ? along : across);
  return cells;
}

// The most common colour of the frame's pixels under a cell other than
// except; fallback where every pixel is that colour.
std::uint32_t CellBackground(const Framebuffer& frame, const PicturePlace& picture, int col, int row,
                             std::uint32_t except) {
  const std::uint32_t fallback = (except & 0xFFFFFF) == 0 ? 0xFFFFFF : 0;
  const int c = col - picture.left, r = row - picture.top;
  if (c < 0 || r < 0 || c >= picture.cols || r >= picture.rows) return fallback;
  const int x0 = c * frame.width / picture.cols, x1 = std::max(x0 + 1, (c + 1) * frame.width / picture.cols);
  const int y0 = r * frame.height / picture.rows, y1 = std::max(y0 + 1, (r + 1) * frame.height / picture.rows);
  std::map<std::uint32_t, int> counts;
  for (int y = y0; y < y1 && y < frame.height; ++y)
    for (int x = x0; x < x1 && x < frame.width; ++x) {
      const std::uint32_t pixel = frame.At(x, y) & 0xFFFFFF;
      if (pixel != (except & 0xFFFFFF)) ++counts[pixel];
    }
  std::uint32_t best = fallback;
  int most = 0;
  for (const auto& [colour, count] : counts)
    if (count > most) {
      best = colour;
      most = count;
    }
  return best;
}

// Where the hint goes: the last row when it lies under the picture, or
// else the bottom of the right margin, its words in lines as wide as the
// margin; no lines when the window has no such room.
struct HintPlace {
  int left = 0, top = 0;
  std::vector<std::string> lines;
};

HintPlace PlaceHint(const SymbolScreen& screen) {
  const PicturePlace& picture = screen.picture;
  const std::string hint = kChartDirectoryHint;
  HintPlace place;
  if (picture.top + picture.rows < screen.rows && static_cast<int>(hint.size()) <= screen.cols) {
    place.lines.push_back(hint);
    place.left = (screen.cols - static_cast<int>(hint.size())) / 2;
    place.top = screen.rows - 1;
    return place;
  }
  place.left = picture.left + picture.cols + 1;
  const int width = screen.cols - place.left - 1;
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t at = 0; at < hint.size();) {
    const std::size_t end = std::min(hint.find(' ', at), hint.size());
    const std::string word = hint.substr(at, end - at);
    if (static_cast<int>(word.size()) > width) return {};
    if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    at = end + 1;
  }
  lines.push_back(line);
  place.top = screen.rows - static_cast<int>(lines.size());
  if (place.top < 0) return {};
  place.lines = std::move(lines);
  return place;
}

void WriteTexts(const Framebuffer& frame, SymbolScreen& screen, const HintPlace& hint) {
  const PicturePlace& picture = screen.picture;
  const double sx = static_cast<double>(picture.cols) / frame.width;
  const double sy = static_cast<double>(picture.rows) / frame.height;
  // The glyphs of a text drawn in pixels come out as symbol noise: the
  // cells its line covers take the colour around it first.
  for (const FrameText& t : frame.texts) {
    const double left = t.x, right = t.up ? t.x + t.height : t.x + t.width;
    const double top = t.up ? t.y - t.width : t.y, bottom = t.up ? t.y : t.y + t.height;
    for (int r = 0; r < picture.rows; ++r) {
      const double middle_y = (r + 0.5) / sy;
      if (middle_y < top || middle_y >= bottom) continue;
      for (int c = 0; c < picture.cols; ++c) {
        const double middle_x = (c + 0.5) / sx;
        if (middle_x < left || middle_x >= right) continue;
        SymbolCell& cell = screen.At(picture.left + c, picture.top + r);
        cell.ch = U' ';
        cell.back = CellBackground(frame, picture, picture.left + c, picture.top + r, frame.Colour(t.colour));
        cell.fore = cell.back;
      }
    }
  }
  // The hint's cells are kept from the texts, which come no nearer than
  // to each other.
  TextCells taken(screen.cols, screen.rows);
  for (std::size_t i = 0; i < hint.lines.size(); ++i)
    taken.Take(hint.left, hint.top + static_cast<int>(i), 1, 0, static_cast<int>(hint.lines[i].size()));
  // Level texts (titles, totals, legends, axis numbers) take their places
  // before upright ones: an upright name reaches far beyond its place in the
  // picture, a cell to a character down a column, and would otherwise cut a
  // total short of its figure.
  std::vector<const FrameText*> order;
  for (const FrameText& t : frame.texts) order.push_back(&t);
  std::stable_partition(order.begin(), order.end(), [](const FrameText* t) { return !t->up; });
  for (const FrameText* placing : order) {
    const FrameText& t = *placing;
    // Blanks around a text show nothing: its characters are the rest, and
    // its middle moves with them.
    const std::size_t first = t.text.find_first_not_of(" \0", 0, 2);
    if (first == std::string::npos) continue;
    const std::size_t last = t.text.find_last_not_of(" \0", std::string::npos, 2);
    const std::string text = t.text.substr(first, last - first + 1);
    const double advance = t.text.empty() ? 0 : t.width / static_cast<double>(t.text.size());
    const double shift = (static_cast<double>(first) - static_cast<double>(t.text.size() - 1 - last)) / 2 * advance;
    // The middle of the text's line in the picture, in cells of the window.
    double along_middle = 0, across_middle = 0;
    if (!t.up) {
      along_middle = picture.left + (t.x + t.width / 2 + shift) * sx;
      across_middle = picture.top + (t.y + t.height / 2) * sy;
    } else {
      along_middle = picture.top + (t.y - t.width / 2 - shift) * sy;
      across_middle = picture.left + (t.x + t.height / 2) * sx;
    }
    // A rule (a text of underscores) is a line, not words: it keeps the
    // length it has in the picture, and upright it is the line at the side
    // its underscores turned to.
    const bool rule = text.find_first_not_of('_') == std::string::npos;
    const double scale = t.up ? sy : sx;
    const double drawn_cells = static_cast<double>(text.size()) * advance * scale;
    const int length_in_cells =
        rule ? std::max(1, static_cast<int>(RoundToLong(drawn_cells))) : static_cast<int>(text.size());
    // No line of the window holds more than its length.
    const int n = std::min(length_in_cells, t.up ? screen.rows : screen.cols);
    const int along_start = static_cast<int>(RoundToLong(along_middle - n / 2.0));
    const int across_cell = static_cast<int>(std::floor(across_middle));
    const int dx = t.up ? 0 : 1, dy = t.up ? 1 : 0;
    const int col = t.up ? across_cell : along_start, row = t.up ? along_start : across_cell;

    // The cheapest way to a free place: each cell moved or left off costs one.
    std::vector<std::vector<std::pair<int, int>>> moves;
    for (int k = 0; k <= kFurthestMove; ++k) moves.push_back(Moves(k, t.up));
    bool placed = false;
    int at_col = 0, at_row = 0, length = 0;
    for (int cost = 0; !placed && cost <= n - 1 + kFurthestMove; ++cost)
      for (int cut = 0; !placed && cut <= std::min(cost, n - 1); ++cut) {
        const int k = cost - cut;
        if (k > kFurthestMove) continue;
        for (const auto& [mx, my] : moves[static_cast<std::size_t>(k)])
          if (taken.Free(col + mx, row + my, dx, dy, n - cut)) {
            placed = true;
            at_col = col + mx;
            at_row = row + my;
            length = n - cut;
            break;
          }
      }
    if (!placed) continue;
    taken.Take(at_col, at_row, dx, dy, length);
    const std::uint32_t fore = frame.Colour(t.colour) & 0xFFFFFF;
    for (int i = 0; i < length; ++i) {
      const int c = at_col + i * dx, r = at_row + i * dy;
      SymbolCell& cell = screen.At(c, r);
      const auto byte = static_cast<std::uint8_t>(text[static_cast<std::size_t>(i)]);
      cell.ch = rule ? (t.up ? U'\u2595' : U'_') : Cp437ToUnicode(byte);
      cell.fore = fore;
      cell.back = CellBackground(frame, picture, c, r, fore);
      cell.set = true;
    }
  }
}

// The RGB of a colour of the xterm 256-colour palette, 16 to 255.
std::uint32_t XtermColour(int index) {
  if (index >= 232) {
    const std::uint32_t level = static_cast<std::uint32_t>(8 + 10 * (index - 232));
    return level << 16 | level << 8 | level;
  }
  static constexpr std::array<std::uint32_t, 6> kLevels = {0, 95, 135, 175, 215, 255};
  const int i = index - 16;
  return kLevels[static_cast<std::size_t>(i / 36)] << 16 | kLevels[static_cast<std::size_t>(i / 6 % 6)] << 8 |
         kLevels[static_cast<std::size_t>(i % 6)];
}

long Distance(std::uint32_t a, std::uint32_t b) {
  long sum = 0;
  for (const int shift : {16, 8, 0}) {
    const long d = static_cast<long>((a >> shift) & 0xFF) - static_cast<long>((b >> shift) & 0xFF);
    sum += d * d;
  }
  return sum;
}

// The SGR parameters of a colour, foreground or background: truecolour as
// it is; else the nearest colour by RGB distance of the xterm palette's
// fixed colours (16 to 255, which no terminal redefines), or of the 16
// standard colours as the PC shows them, so that dark colours stay dark and
// a chart's colours are those of the text screen.
std::string ColourCode(std::uint32_t rgb, bool fore, ColourDepth depth) {
  const std::string kind = fore ? "38" : "48";
  if (depth == ColourDepth::kTrue)
    return kind + ";2;" + std::to_string(rgb >> 16 & 0xFF) + ";" + std::to_string(rgb >> 8 & 0xFF) + ";" +
           std::to_string(rgb & 0xFF);
  if (depth == ColourDepth::k256) {
    int best = 16;
    for (int i = 17; i < 256; ++i)
      if (Distance(rgb, XtermColour(i)) < Distance(rgb, XtermColour(best))) best = i;
    return kind + ";5;" + std::to_string(best);
  }
  int best = 0;
  for (int i = 1; i < 16; ++i)
    if (Distance(rgb, PaletteColour(i) & 0xFFFFFF) < Distance(rgb, PaletteColour(best) & 0xFFFFFF)) best = i;
  // PC order (black, blue, green, cyan, red, magenta, brown, grey) to the
  // terminal's (black, red, green, yellow, blue, magenta, cyan, white).
  static constexpr std::array<int, 8> kAnsi = {0, 4, 2, 6, 1, 5, 3, 7};
  const int base = (best >= 8 ? (fore ? 90 : 100) : (fore ? 30 : 40));
  return std::to_string(base + kAnsi[static_cast<std::size_t>(best & 7)]);
}

}  // namespace

std::string PrintSymbols(const SymbolScreen& screen, ColourDepth depth) {
  // A chart has few colours: each pair's SGR is worked out once.
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> sgr;
  std::string out;
  for (int row = 0; row < screen.rows; ++row) {
    bool positioned = false;
    std::uint32_t fore = 0, back = 0;
    bool coloured = false;
    for (int col = 0; col < screen.cols; ++col) {
      const SymbolCell& cell = screen.At(col, row);
      if (!cell.set) {
        positioned = false;
        continue;
      }
      if (!positioned) out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
      positioned = true;
      if (!coloured || cell.fore != fore || cell.back != back) {
        auto [it, fresh] = sgr.try_emplace({cell.fore, cell.back});
        if (fresh)
          it->second = "\x1b[" + ColourCode(cell.fore, true, depth) + ";" + ColourCode(cell.back, false, depth) + "m";
        out += it->second;
        fore = cell.fore;
        back = cell.back;
        coloured = true;
      }
      out += Utf8(cell.ch);
    }
  }
  return out;
}

void WriteFrameTexts(const Framebuffer& frame, SymbolScreen& screen, bool hint) {
  const HintPlace hint_place = hint ? PlaceHint(screen) : HintPlace{};
  WriteTexts(frame, screen, hint_place);
  for (std::size_t i = 0; i < hint_place.lines.size(); ++i)
    for (std::size_t j = 0; j < hint_place.lines[i].size(); ++j) {
      SymbolCell& cell = screen.At(hint_place.left + static_cast<int>(j), hint_place.top + static_cast<int>(i));
      cell.ch = static_cast<char32_t>(static_cast<unsigned char>(hint_place.lines[i][j]));
      cell.fore = PaletteColour(7) & 0xFFFFFF;
      cell.back = 0;
      cell.set = true;
    }
}

}  // namespace talmero
