#include "platform/terminal_display.h"

#include <chafa.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "platform/cp437.h"

namespace talmero {

namespace {

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

std::string Get(const std::map<std::string, std::string>& environment, const char* name) {
  const auto it = environment.find(name);
  return it == environment.end() ? std::string() : it->second;
}

}  // namespace

GraphicsKind ChooseGraphics(const std::string& setting, bool colour_terminal,
                            const std::map<std::string, std::string>& environment) {
  if (!colour_terminal || setting == "none") return GraphicsKind::kNone;
  if (setting == "sixel") return GraphicsKind::kSixel;
  if (setting == "kitty") return GraphicsKind::kKitty;
  if (setting == "iterm") return GraphicsKind::kIterm;
  if (setting == "symbols") return GraphicsKind::kSymbols;
  const std::string term = Get(environment, "TERM");
  const std::string program = Get(environment, "TERM_PROGRAM");
  // A multiplexer passes no pictures on unless told to: symbols are safe.
  if (!Get(environment, "TMUX").empty() || !Get(environment, "STY").empty() || term.rfind("screen", 0) == 0 ||
      term.rfind("tmux", 0) == 0)
    return GraphicsKind::kSymbols;
  if (!Get(environment, "KITTY_WINDOW_ID").empty() || Contains(term, "kitty") || program == "WezTerm" ||
      Contains(term, "ghostty") || program == "ghostty")
    return GraphicsKind::kKitty;
  if (program == "iTerm.app") return GraphicsKind::kIterm;
  if (Contains(term, "foot") || Contains(term, "mlterm") || Contains(term, "contour") || Contains(term, "sixel"))
    return GraphicsKind::kSixel;
  return GraphicsKind::kSymbols;
}

Passthrough ChoosePassthrough(GraphicsKind kind, const std::map<std::string, std::string>& environment) {
  if (kind != GraphicsKind::kSixel && kind != GraphicsKind::kKitty && kind != GraphicsKind::kIterm)
    return Passthrough::kNone;
  const std::string setting = Get(environment, "TALMERO_PASSTHROUGH");
  if (setting == "off") return Passthrough::kNone;
  const bool on = setting == "on";
  // Over ssh TMUX stays behind but TERM comes along: asked to, take a tmux
  // TERM for tmux too.
  if (!Get(environment, "TMUX").empty() || (on && Get(environment, "TERM").rfind("tmux", 0) == 0))
    return kind == GraphicsKind::kSixel && !on ? Passthrough::kNone : Passthrough::kTmux;
  if (!Get(environment, "STY").empty()) return Passthrough::kScreen;
  return Passthrough::kNone;
}

namespace {

std::string WrapSequence(const std::string& sequence, Passthrough passthrough) {
  std::string out;
  if (passthrough == Passthrough::kTmux) {
    out.reserve(sequence.size() + 16);
    out += "\x1bPtmux;";
    for (const char byte : sequence) {
      if (byte == '\x1b') out += '\x1b';
      out += byte;
    }
    out += "\x1b\\";
    return out;
  }
  // screen ends its string at the first ESC \ and keeps no more than a
  // piece's length of it: a piece ends with an ESC of the sequence, which
  // screen passes on as it is before the ESC \ that ends the piece.
  out.reserve(sequence.size() + sequence.size() / kScreenPiece * 4 + 16);
  std::size_t start = 0;
  while (start < sequence.size()) {
    std::size_t end = std::min(start + kScreenPiece, sequence.size());
    const std::size_t escape = sequence.find('\x1b', start);
    if (escape != std::string::npos && escape < end) end = escape + 1;
    out += "\x1bP";
    out.append(sequence, start, end - start);
    out += "\x1b\\";
    start = end;
  }
  return out;
}

}  // namespace

std::string WrapForMultiplexer(const std::string& bytes, Passthrough passthrough) {
  if (passthrough == Passthrough::kNone) return bytes;
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 64 + 16);
  std::size_t i = 0;
  while (i < bytes.size()) {
    const bool picture = bytes[i] == '\x1b' && i + 1 < bytes.size() &&
                         (bytes[i + 1] == 'P' || bytes[i + 1] == '_' || bytes[i + 1] == ']');
    if (!picture) {
      const std::size_t next = std::min(bytes.find('\x1b', i + 1), bytes.size());
      out.append(bytes, i, next - i);
      i = next;
      continue;
    }
    // The sequence runs to its string terminator, ESC \ (or BEL after OSC).
    const bool osc = bytes[i + 1] == ']';
    std::size_t end = i + 2;
    while (end < bytes.size()) {
      if (bytes[end] == '\x1b' && end + 1 < bytes.size() && bytes[end + 1] == '\\') {
        end += 2;
        break;
      }
      if (osc && bytes[end] == '\x07') {
        end += 1;
        break;
      }
      ++end;
    }
    out += WrapSequence(bytes.substr(i, end - i), passthrough);
    i = end;
  }
  return out;
}

ColourDepth ChooseColourDepth(int terminal_colours, const std::map<std::string, std::string>& environment) {
  const std::string colour_term = Get(environment, "COLORTERM");
  if (colour_term == "truecolor" || colour_term == "24bit" || terminal_colours >= (1 << 24)) return ColourDepth::kTrue;
  if (terminal_colours >= 256) return ColourDepth::k256;
  return ColourDepth::k16;
}

PicturePlace PlacePicture(GraphicsKind kind, int cols, int rows, int cell_width, int cell_height) {
  if (cols <= 0 || rows <= 0) return {};
  if (cell_width <= 0 || cell_height <= 0) {
    cell_width = 10;
    cell_height = 20;
  }
  const bool symbols = kind == GraphicsKind::kSymbols;
  const int usable_rows = symbols ? rows : std::max(1, rows - 1);
  // The picture has the 4:3 shape of a PC screen, whatever the mode's pixels.
  long width_px = static_cast<long>(cols) * cell_width, height_px = static_cast<long>(usable_rows) * cell_height;
  if (width_px * 3 > height_px * 4)
    width_px = height_px * 4 / 3;
  else
    height_px = width_px * 3 / 4;
  PicturePlace place;
  place.cols = std::clamp(static_cast<int>(width_px / cell_width), 1, cols);
  place.rows = std::clamp(static_cast<int>(height_px / cell_height), 1, usable_rows);
  place.left = (cols - place.cols) / 2;
  place.top = symbols ? (rows - place.rows) / 2 : 0;
  return place;
}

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
        rule ? std::max(1, static_cast<int>(std::lround(drawn_cells))) : static_cast<int>(text.size());
    // No line of the window holds more than its length.
    const int n = std::min(length_in_cells, t.up ? screen.rows : screen.cols);
    const int along_start = static_cast<int>(std::lround(along_middle - n / 2.0));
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
      cell.text = true;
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

}  // namespace

SymbolScreen DrawSymbols(const Framebuffer& frame, int cols, int rows, int cell_width, int cell_height,
                         bool hint) {
  SymbolScreen screen;
  if (frame.pixels.empty() || cols <= 0 || rows <= 0) return screen;
  screen.cols = cols;
  screen.rows = rows;
  screen.picture = PlacePicture(GraphicsKind::kSymbols, cols, rows, cell_width, cell_height);
  screen.cells.assign(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows), SymbolCell{});
  if (cell_width <= 0 || cell_height <= 0) {
    cell_width = 10;
    cell_height = 20;
  }
  const PicturePlace& picture = screen.picture;

  // chafa picks each cell's symbol and two colours in full colour; the
  // colours are brought to the terminal's depth when printed.
  ChafaSymbolMap* map = chafa_symbol_map_new();
  chafa_symbol_map_add_by_tags(map, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_BORDER |
                                                                 CHAFA_SYMBOL_TAG_SPACE));
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, picture.cols, picture.rows);
  chafa_canvas_config_set_cell_geometry(config, cell_width, cell_height);
  chafa_canvas_config_set_symbol_map(config, map);
  chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SYMBOLS);
  chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
  // A chart holds only the colours of its mode: the median keeps them pure.
  chafa_canvas_config_set_color_extractor(config, CHAFA_COLOR_EXTRACTOR_MEDIAN);
  ChafaCanvas* canvas = chafa_canvas_new(config);
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_BGRA8_PREMULTIPLIED,
                               reinterpret_cast<const guint8*>(frame.pixels.data()), frame.width, frame.height,
                               frame.width * 4);
  for (int r = 0; r < picture.rows; ++r)
    for (int c = 0; c < picture.cols; ++c) {
      SymbolCell& cell = screen.At(picture.left + c, picture.top + r);
      gint fore = 0, back = 0;
      chafa_canvas_get_colors_at(canvas, c, r, &fore, &back);
      cell.ch = chafa_canvas_get_char_at(canvas, c, r);
      cell.fore = static_cast<std::uint32_t>(fore) & 0xFFFFFF;
      cell.back = static_cast<std::uint32_t>(back) & 0xFFFFFF;
      cell.set = true;
    }
  chafa_canvas_unref(canvas);
  chafa_canvas_config_unref(config);
  chafa_symbol_map_unref(map);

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
  return screen;
}

TerminalDisplay::TerminalDisplay(Terminal& terminal, Console& console, GraphicsKind kind,
                                 std::map<std::string, std::string> environment)
    : terminal_(terminal),
      console_(console),
      kind_(kind),
      environment_(std::move(environment)),
      passthrough_(ChoosePassthrough(kind, environment_)) {
  // A terminal resized while a chart is up gets the chart again at its new
  // size.
  terminal_.OnGraphicsResize([this] {
    if (shown_) Show(frame());
  });
}

TerminalDisplay::~TerminalDisplay() { terminal_.OnGraphicsResize(nullptr); }

bool TerminalDisplay::CanShow(const DisplayMode& mode) const { return kind_ != GraphicsKind::kNone && mode.number != 0; }

void TerminalDisplay::EnterGraphics() {
  console_.Flush();
  terminal_.BeginGraphics();
  shown_ = false;
}

void TerminalDisplay::LeaveGraphics() {
  // Kitty keeps its pictures apart from the text: delete them; the others go
  // with the repaint of every cell.
  if (kind_ == GraphicsKind::kKitty) terminal_.WriteRaw(KittyDelete(passthrough_));
  terminal_.EndGraphics();
  shown_ = false;
  console_.Invalidate();
  console_.Flush();
}

void TerminalDisplay::Show(const Framebuffer& frame) {
  if (!terminal_.in_graphics() || frame.pixels.empty()) return;
  terminal_.WriteRaw("\x1b[0m\x1b[H\x1b[2J");
  if (kind_ == GraphicsKind::kKitty) terminal_.WriteRaw(KittyDelete(passthrough_));
  terminal_.WriteRaw(RenderForTerminal(frame, kind_, terminal_.cols(), terminal_.rows(), terminal_.cell_width(),
                                       terminal_.cell_height(),
                                       ChooseColourDepth(terminal_.colours(), environment_),
                                       chart_directory().empty(), passthrough_));
  shown_ = true;
}

namespace {

// The number a kitty picture sent through a multiplexer goes by: it is
// sent first and placed after, and taken off again by this number alone,
// leaving the pictures of other panes alone.
constexpr char kKittyImage[] = "i=1414680653";

// The cursor on the first cell of the picture in a way that a multiplexer
// carries out before what follows: tmux moves the outer terminal's cursor
// only when it draws, so one cell (blank, the screen was cleared) is
// erased there.
std::string CursorForPicture(const PicturePlace& place) {
  return "\x1b[1;" + std::to_string(place.left + 1) + "H\x1b[1X";
}

// A picture of chafa's for a multiplexer to pass on. A kitty picture comes
// in many pieces, and tmux moves the outer terminal's cursor after each one
// it passes on: the picture is sent without being shown, then placed at the
// cursor put back on its first cell, and the cursor stays there (the
// multiplexer does not know where the terminal would move it). An iTerm2
// file goes to tmux in parts (iTerm2 3.5 and later join them), each far
// below the 1 MB that tmux passes on in one sequence.
std::string PictureThroughMultiplexer(const std::string& image, GraphicsKind kind, const PicturePlace& place,
                                      Passthrough passthrough) {
  std::string out = CursorForPicture(place);
  if (kind == GraphicsKind::kKitty) {
    static constexpr char kShowAtOnce[] = "\x1b_Ga=T,";
    if (image.rfind(kShowAtOnce, 0) != 0) return out + WrapForMultiplexer(image, passthrough);
    out += WrapForMultiplexer(std::string("\x1b_Ga=t,") + kKittyImage + ",q=2," +
                                  image.substr(sizeof kShowAtOnce - 1),
                              passthrough);
    out += CursorForPicture(place);
    out += WrapForMultiplexer(std::string("\x1b_Ga=p,") + kKittyImage + ",c=" + std::to_string(place.cols) +
                                  ",r=" + std::to_string(place.rows) + ",C=1,q=2\x1b\\",
                              passthrough);
    return out;
  }
  static constexpr char kFile[] = "\x1b]1337;File=";
  const std::size_t data = image.find(':');
  if (kind == GraphicsKind::kIterm && passthrough == Passthrough::kTmux && image.rfind(kFile, 0) == 0 &&
      data != std::string::npos && image.back() == '\x07') {
    constexpr std::size_t kPart = 65536;
    const std::size_t start = sizeof kFile - 1;
    std::string parts = "\x1b]1337;MultipartFile=" + image.substr(start, data - start) + "\x07";
    const std::size_t end = image.size() - 1;
    for (std::size_t at = data + 1; at < end; at += kPart)
      parts += "\x1b]1337;FilePart=" + image.substr(at, std::min(kPart, end - at)) + "\x07";
    parts += "\x1b]1337;FileEnd\x07";
    return out + WrapForMultiplexer(parts, passthrough);
  }
  return out + WrapForMultiplexer(image, passthrough);
}

}  // namespace

std::string KittyDelete(Passthrough passthrough) {
  if (passthrough == Passthrough::kNone) return "\x1b_Ga=d\x1b\\";
  return WrapForMultiplexer(std::string("\x1b_Ga=d,d=I,") + kKittyImage + ",q=2\x1b\\", passthrough);
}

std::string RenderForTerminal(const Framebuffer& frame, GraphicsKind kind, int cols, int rows, int cell_width,
                              int cell_height, ColourDepth depth, bool hint, Passthrough passthrough) {
  if (frame.pixels.empty() || cols <= 0 || rows <= 0) return {};
  if (kind == GraphicsKind::kSymbols)
    return PrintSymbols(DrawSymbols(frame, cols, rows, cell_width, cell_height, hint), depth) + "\x1b[0m";

  const PicturePlace place = PlacePicture(kind, cols, rows, cell_width, cell_height);
  if (cell_width <= 0 || cell_height <= 0) {
    cell_width = 10;
    cell_height = 20;
  }
  ChafaSymbolMap* map = chafa_symbol_map_new();
  chafa_symbol_map_add_by_tags(map, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_BORDER |
                                                                 CHAFA_SYMBOL_TAG_SPACE));
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, place.cols, place.rows);
  chafa_canvas_config_set_cell_geometry(config, cell_width, cell_height);
  chafa_canvas_config_set_symbol_map(config, map);
  ChafaPixelMode pixel_mode = CHAFA_PIXEL_MODE_SIXELS;
  if (kind == GraphicsKind::kKitty) pixel_mode = CHAFA_PIXEL_MODE_KITTY;
  if (kind == GraphicsKind::kIterm) pixel_mode = CHAFA_PIXEL_MODE_ITERM2;
  chafa_canvas_config_set_pixel_mode(config, pixel_mode);
  chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
  ChafaCanvas* canvas = chafa_canvas_new(config);
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_BGRA8_PREMULTIPLIED,
                               reinterpret_cast<const guint8*>(frame.pixels.data()), frame.width, frame.height,
                               frame.width * 4);

  ChafaTermDb* db = chafa_term_db_get_default();
  gchar** environment = g_get_environ();
  ChafaTermInfo* info = chafa_term_db_detect(db, environment);
  ChafaTermInfo* fallback = chafa_term_db_get_fallback_info(db);
  chafa_term_info_supplement(info, fallback);
  GString* printed = chafa_canvas_print(canvas, info);
  const std::string image(printed->str, printed->len);
  g_string_free(printed, TRUE);
  chafa_term_info_unref(fallback);
  chafa_term_info_unref(info);
  g_strfreev(environment);
  chafa_canvas_unref(canvas);
  chafa_canvas_config_unref(config);
  chafa_symbol_map_unref(map);
  if (passthrough != Passthrough::kNone)
    return PictureThroughMultiplexer(image, kind, place, passthrough) + "\x1b[0m";
  return "\x1b[1;" + std::to_string(place.left + 1) + "H" + image + "\x1b[0m";
}

}  // namespace talmero
