#include "platform/terminal_display.h"

#include <chafa.h>

#include <algorithm>
#include <cstring>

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
  if (!Get(environment, "TMUX").empty() || term.rfind("screen", 0) == 0 || term.rfind("tmux", 0) == 0)
    return GraphicsKind::kSymbols;
  if (!Get(environment, "KITTY_WINDOW_ID").empty() || Contains(term, "kitty") || program == "WezTerm" ||
      Contains(term, "ghostty") || program == "ghostty")
    return GraphicsKind::kKitty;
  if (program == "iTerm.app") return GraphicsKind::kIterm;
  if (Contains(term, "foot") || Contains(term, "mlterm") || Contains(term, "contour") || Contains(term, "sixel"))
    return GraphicsKind::kSixel;
  return GraphicsKind::kSymbols;
}

TerminalDisplay::TerminalDisplay(Terminal& terminal, Console& console, GraphicsKind kind, std::string chart_dir)
    : GraphicsDisplay(std::move(chart_dir)), terminal_(terminal), console_(console), kind_(kind) {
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
  if (kind_ == GraphicsKind::kKitty) terminal_.WriteRaw("\x1b_Ga=d\x1b\\");
  terminal_.EndGraphics();
  shown_ = false;
  console_.Invalidate();
  console_.Flush();
}

void TerminalDisplay::Show(const Framebuffer& frame) {
  if (!terminal_.in_graphics() || frame.pixels.empty()) return;
  int cell_width = terminal_.cell_width(), cell_height = terminal_.cell_height();
  if (cell_width <= 0 || cell_height <= 0) {
    cell_width = 10;
    cell_height = 20;
  }
  terminal_.WriteRaw("\x1b[H\x1b[2J");
  if (kind_ == GraphicsKind::kKitty) terminal_.WriteRaw("\x1b_Ga=d\x1b\\");
  terminal_.WriteRaw(RenderForTerminal(frame, kind_, terminal_.cols(), terminal_.rows(), cell_width, cell_height,
                                       terminal_.colours()));
  shown_ = true;
}

std::string RenderForTerminal(const Framebuffer& frame, GraphicsKind kind, int cols, int rows, int cell_width,
                              int cell_height, int colours) {
  if (frame.pixels.empty() || cols <= 0 || rows <= 0) return {};
  const bool symbols = kind == GraphicsKind::kSymbols;
  // Pictures leave the last row free, so that the terminal does not scroll.
  const int usable_rows = symbols ? rows : std::max(1, rows - 1);
  // The picture has the 4:3 shape of a PC screen, whatever the mode's pixels.
  int width_px = cols * cell_width, height_px = usable_rows * cell_height;
  if (width_px * 3 > height_px * 4)
    width_px = height_px * 4 / 3;
  else
    height_px = width_px * 3 / 4;
  const int used_cols = std::clamp(width_px / cell_width, 1, cols);
  const int used_rows = std::clamp(height_px / cell_height, 1, usable_rows);
  const int left = (cols - used_cols) / 2;

  ChafaSymbolMap* map = chafa_symbol_map_new();
  chafa_symbol_map_add_by_tags(map, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_BORDER |
                                                                 CHAFA_SYMBOL_TAG_SPACE));
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, used_cols, used_rows);
  chafa_canvas_config_set_cell_geometry(config, cell_width, cell_height);
  chafa_canvas_config_set_symbol_map(config, map);
  ChafaPixelMode pixel_mode = CHAFA_PIXEL_MODE_SYMBOLS;
  if (kind == GraphicsKind::kSixel) pixel_mode = CHAFA_PIXEL_MODE_SIXELS;
  if (kind == GraphicsKind::kKitty) pixel_mode = CHAFA_PIXEL_MODE_KITTY;
  if (kind == GraphicsKind::kIterm) pixel_mode = CHAFA_PIXEL_MODE_ITERM2;
  chafa_canvas_config_set_pixel_mode(config, pixel_mode);
  ChafaCanvasMode canvas_mode = CHAFA_CANVAS_MODE_TRUECOLOR;
  if (symbols && colours < 256) canvas_mode = CHAFA_CANVAS_MODE_INDEXED_16;
  else if (symbols && colours < (1 << 24)) canvas_mode = CHAFA_CANVAS_MODE_INDEXED_240;
  chafa_canvas_config_set_canvas_mode(config, canvas_mode);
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

  const std::string column = std::to_string(left + 1);
  std::string out;
  if (symbols) {
    // One line per row, each put in its place.
    std::size_t start = 0;
    for (int row = 1; start < image.size() && row <= used_rows; ++row) {
      std::size_t end = image.find('\n', start);
      if (end == std::string::npos) end = image.size();
      out += "\x1b[" + std::to_string(row) + ";" + column + "H";
      out.append(image, start, end - start);
      start = end + 1;
    }
  } else {
    out = "\x1b[1;" + column + "H" + image;
  }
  out += "\x1b[0m";
  return out;
}

}  // namespace talmero
