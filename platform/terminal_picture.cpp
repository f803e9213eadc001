#include "platform/terminal_picture.h"

#include <algorithm>
#include <cstring>

#include "platform/drawing_module.h"
#include "platform/drawing_sink.h"
#include "platform/symbol_art.h"

namespace talmero {

namespace {

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

std::string Get(const std::map<std::string, std::string>& environment, const char* name) {
  const auto it = environment.find(name);
  return it == environment.end() ? std::string() : it->second;
}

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

ColourDepth ChooseColourDepth(int terminal_colours, const std::map<std::string, std::string>& environment) {
  const std::string colour_term = Get(environment, "COLORTERM");
  if (colour_term == "truecolor" || colour_term == "24bit" || terminal_colours >= (1 << 24)) return ColourDepth::kTrue;
  if (terminal_colours >= 256) return ColourDepth::k256;
  return ColourDepth::k16;
}

// The longest string screen passes on in one piece.
constexpr std::size_t kScreenPiece = 767;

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

// The bytes with each picture sequence (DCS, APC or OSC) in the form the
// multiplexer passes on: for tmux "ESC P tmux ;", the sequence with every
// ESC doubled, "ESC \"; for screen, the sequence in pieces of at most
// kScreenPiece bytes, each ending at the latest with an ESC of the
// sequence, each as "ESC P piece ESC \". Every other byte (cursor moves,
// colours, text) goes to the multiplexer as it is; with kNone, all of them.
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

// A picture for a multiplexer to pass on. A kitty picture comes in pieces, and tmux moves the outer terminal's cursor after each one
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

// The picture's cells and the pixels of a cell, which a canvas is made for.
struct CanvasGeometry {
  int cols = 0, rows = 0, cell_width = 0, cell_height = 0;
  bool operator==(const CanvasGeometry&) const = default;
};

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64(const std::string& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]),
               c = static_cast<unsigned char>(bytes[i + 2]);
    out += kBase64[a >> 2];
    out += kBase64[((a & 3) << 4) | (b >> 4)];
    out += kBase64[((b & 15) << 2) | (c >> 6)];
    out += kBase64[c & 63];
  }
  if (i < bytes.size()) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const unsigned b = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0u;
    out += kBase64[a >> 2];
    out += kBase64[((a & 3) << 4) | (b >> 4)];
    out += i + 1 < bytes.size() ? kBase64[(b & 15) << 2] : '=';
    out += '=';
  }
  return out;
}

// The longest payload of one kitty graphics command.
constexpr std::size_t kKittyChunk = 4096;

// A kitty picture: the frame as a PNG file (f=100) at its own size, which
// the terminal scales to the picture's cells, shown at once at the cursor,
// its base64 in chunks as the protocol takes them.
std::string KittyPicture(const Framebuffer& frame, const PicturePlace& place) {
  const std::string data = Base64(EncodePng(frame, frame.width, frame.height));
  std::string out;
  out.reserve(data.size() + data.size() / kKittyChunk * 16 + 64);
  for (std::size_t at = 0; at < data.size() || at == 0; at += kKittyChunk) {
    const bool more = at + kKittyChunk < data.size();
    if (at == 0)
      out += "\x1b_Ga=T,f=100,c=" + std::to_string(place.cols) + ",r=" + std::to_string(place.rows) +
             (more ? ",m=1;" : ";");
    else
      out += more ? "\x1b_Gm=1;" : "\x1b_Gm=0;";
    out.append(data, at, std::min(kKittyChunk, data.size() - at));
    out += "\x1b\\";
    if (data.empty()) break;
  }
  return out;
}

}  // namespace

// chafa's canvas (in the drawing module) for the window size in use: made
// at the first picture, kept for the next ones; the module sets it up again
// only when the picture's geometry changes.
class TerminalPicture::Canvas {
 public:
  Canvas(const TalmeroDrawing& draw, GraphicsKind kind)
      : draw_(draw),
        picture_(draw.picture_open(kind == GraphicsKind::kSixel   ? TALMERO_PICTURE_SIXEL
                                   : kind == GraphicsKind::kIterm ? TALMERO_PICTURE_ITERM
                                                                  : TALMERO_PICTURE_SYMBOLS)) {}
  ~Canvas() { draw_.picture_close(picture_); }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // Draws the frame; false when the canvas could not be made.
  bool Draw(const Framebuffer& frame, const CanvasGeometry& geometry) {
    return picture_ != nullptr && draw_.picture_draw(picture_, frame.pixels.data(), frame.width, frame.height,
                                                     geometry.cols, geometry.rows, geometry.cell_width,
                                                     geometry.cell_height) == 0;
  }

  // The cells of the picture drawn last, geometry.cols x geometry.rows.
  std::vector<TalmeroSymbolCell> Cells(const CanvasGeometry& geometry) {
    std::vector<TalmeroSymbolCell> cells(static_cast<std::size_t>(geometry.cols) *
                                         static_cast<std::size_t>(geometry.rows));
    draw_.picture_cells(picture_, cells.data());
    return cells;
  }

  std::string Print() {
    std::string bytes;
    if (draw_.picture_print(picture_, AppendToString, &bytes) != 0) return {};
    return bytes;
  }

 private:
  const TalmeroDrawing& draw_;
  TalmeroPicture* picture_;
};

TerminalCapabilities DetectCapabilities(const std::string& setting, int colours,
                                        const std::map<std::string, std::string>& environment) {
  TerminalCapabilities capabilities;
  capabilities.kind = ChooseGraphics(setting, colours > 0, environment);
  capabilities.depth = ChooseColourDepth(colours, environment);
  capabilities.passthrough = ChoosePassthrough(capabilities.kind, environment);
  return capabilities;
}

TerminalPicture::TerminalPicture(const TerminalCapabilities& capabilities) : capabilities_(capabilities) {}

TerminalPicture::~TerminalPicture() = default;

std::string TerminalPicture::Clear() const {
  if (capabilities_.kind != GraphicsKind::kKitty) return {};
  if (capabilities_.passthrough == Passthrough::kNone) return "\x1b_Ga=d\x1b\\";
  return WrapForMultiplexer(std::string("\x1b_Ga=d,d=I,") + kKittyImage + ",q=2\x1b\\", capabilities_.passthrough);
}

std::string TerminalPicture::Encode(const Framebuffer& frame, const WindowGeometry& window, bool hint) {
  if (frame.pixels.empty()) return {};
  std::string out = "\x1b[0m\x1b[H\x1b[2J" + Clear();
  const int cols = window.cols, rows = window.rows;
  if (cols <= 0 || rows <= 0 || capabilities_.kind == GraphicsKind::kNone) return out;
  const PicturePlace place = PlacePicture(capabilities_.kind, cols, rows, window.cell_width, window.cell_height);
  const bool told = window.cell_width > 0 && window.cell_height > 0;
  const CanvasGeometry geometry{place.cols, place.rows, told ? window.cell_width : 10, told ? window.cell_height : 20};

  // chafa's canvas is made at the first picture that needs it.
  const bool chafa = capabilities_.kind != GraphicsKind::kKitty;
  if (chafa && canvas_ == nullptr) {
    const TalmeroDrawing* draw = DrawingModule();
    if (draw == nullptr) return out;
    canvas_ = std::make_unique<Canvas>(*draw, capabilities_.kind);
  }
  if (chafa && !canvas_->Draw(frame, geometry)) return out;

  if (capabilities_.kind == GraphicsKind::kSymbols) {
    SymbolScreen screen;
    screen.cols = cols;
    screen.rows = rows;
    screen.picture = place;
    screen.cells.assign(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows), SymbolCell{});
    const std::vector<TalmeroSymbolCell> cells = canvas_->Cells(geometry);
    for (int r = 0; r < place.rows; ++r)
      for (int c = 0; c < place.cols; ++c) {
        SymbolCell& cell = screen.At(place.left + c, place.top + r);
        const TalmeroSymbolCell& drawn =
            cells[static_cast<std::size_t>(r) * static_cast<std::size_t>(place.cols) + static_cast<std::size_t>(c)];
        cell.ch = drawn.ch;
        cell.fore = drawn.fore;
        cell.back = drawn.back;
        cell.set = true;
      }
    WriteFrameTexts(frame, screen, hint);
    return out + PrintSymbols(screen, capabilities_.depth) + "\x1b[0m";
  }

  const std::string image = capabilities_.kind == GraphicsKind::kKitty
                                ? KittyPicture(frame, place)
                                : canvas_->Print();
  if (capabilities_.passthrough != Passthrough::kNone)
    return out + PictureThroughMultiplexer(image, capabilities_.kind, place, capabilities_.passthrough) + "\x1b[0m";
  return out + "\x1b[1;" + std::to_string(place.left + 1) + "H" + image + "\x1b[0m";
}

}  // namespace talmero
