// The graphics display of a terminal: every mode's framebuffer shown through
// chafa, as sixel, kitty or iTerm2 graphics where the terminal has them and as
// Unicode symbol art in colour otherwise, scaled to the terminal's window
// with the 4:3 shape of a PC screen. In symbol art every text drawn on the
// frame is also written as characters, so that a chart can be read. Inside
// tmux or screen a picture goes to the terminal outside through the
// multiplexer's passthrough.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/display.h"
#include "platform/terminal.h"

namespace talmero {

enum class GraphicsKind { kNone, kSixel, kKitty, kIterm, kSymbols };

// What TALMERO_GRAPHICS asks for on this terminal: "none", "sixel", "kitty",
// "iterm" or "symbols" as said; "auto" (and anything else) looks at the
// environment: kitty graphics in kitty, WezTerm and Ghostty, iTerm2 graphics
// in iTerm2, sixel in terminals known for it (foot, mlterm, contour, and a
// TERM naming sixel), symbols elsewhere and inside tmux or screen (which pass
// pictures on only when set up to: a user whose multiplexer does says so by
// naming the kind). A terminal without colour has no graphics.
GraphicsKind ChooseGraphics(const std::string& setting, bool colour_terminal,
                            const std::map<std::string, std::string>& environment);

// How pictures get past a terminal multiplexer to the terminal it runs in:
// not at all (no multiplexer, or none wanted), wrapped in tmux's
// passthrough sequence (which tmux 3.3 and later forwards when its
// allow-passthrough option is on), or in screen's.
enum class Passthrough { kNone, kTmux, kScreen };

// The multiplexer is tmux where TMUX is set, else screen where STY is set.
// TALMERO_PASSTHROUGH in the environment: "off" wraps nothing; "auto" (or
// unset) wraps the kinds the multiplexer cannot show itself, kitty and
// iTerm2 graphics in tmux (a tmux built with sixel support shows sixel
// itself) and every kind in screen; "on" wraps every kind, and also takes a
// TERM naming tmux for tmux (over ssh, TMUX stays behind). Symbols and no
// graphics need no passthrough.
Passthrough ChoosePassthrough(GraphicsKind kind, const std::map<std::string, std::string>& environment);

// The bytes with each picture sequence (DCS, APC or OSC) in the form the
// multiplexer passes on: for tmux "ESC P tmux ;", the sequence with every
// ESC doubled, "ESC \"; for screen, the sequence in pieces of at most
// kScreenPiece bytes, each ending at the latest with an ESC of the
// sequence, each as "ESC P piece ESC \". Every other byte (cursor moves,
// colours, text) goes to the multiplexer as it is; with kNone, all of them.
std::string WrapForMultiplexer(const std::string& bytes, Passthrough passthrough);

// The longest string screen passes on in one piece.
inline constexpr std::size_t kScreenPiece = 767;

// The colours symbol art is written in.
enum class ColourDepth { k16, k256, kTrue };

// Truecolour where COLORTERM says "truecolor" or "24bit" or the terminal
// description counts 2^24 colours; the 256 colours of the xterm palette where
// it counts 256 or more; the 16 standard colours otherwise.
ColourDepth ChooseColourDepth(int terminal_colours, const std::map<std::string, std::string>& environment);

// The cells a picture covers on a window of cols x rows cells of
// cell_width x cell_height pixels: the largest 4:3 picture that fits,
// centred across (and, for symbol art, also down; a picture starts at the
// top row and leaves the last row free, so that the terminal does not
// scroll).
struct PicturePlace {
  int left = 0, top = 0, cols = 0, rows = 0;
  bool operator==(const PicturePlace&) const = default;
};
PicturePlace PlacePicture(GraphicsKind kind, int cols, int rows, int cell_width, int cell_height);

// A cell of symbol art: a character with its colours (0xRRGGBB). Cells that
// neither the picture nor a text covers are left as the terminal has them.
struct SymbolCell {
  char32_t ch = U' ';
  std::uint32_t fore = 0, back = 0;
  bool set = false;
  bool text = false;  // a character of a text
};

struct SymbolScreen {
  int cols = 0, rows = 0;
  PicturePlace picture;
  std::vector<SymbolCell> cells;
  const SymbolCell& At(int col, int row) const {
    return cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(col)];
  }
  SymbolCell& At(int col, int row) {
    return cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(col)];
  }
};

// The frame as symbol art on a window of cols x rows cells, with the frame's
// texts written over it as characters (code page 437 as Unicode, in the
// text's colour on the picture's colour there). A text goes on the cells
// nearest its place in the picture, an upright one down a column; a text
// that would touch one placed before it is moved, or shortened at its end,
// by the fewest cells that keep them apart, and left out when nothing near
// its place is free. With hint, a window that has room beside or under the
// picture (a row under it, or a margin as wide as the hint's longest word)
// says there how to get each chart as a PNG file; the texts keep off it.
SymbolScreen DrawSymbols(const Framebuffer& frame, int cols, int rows, int cell_width, int cell_height,
                         bool hint = false);

// The line under a symbol chart where the window has room for it.
inline constexpr char kChartDirectoryHint[] =
    "For a sharp picture of each chart, set TALMERO_CHART_DIR to a directory.";

class TerminalDisplay : public GraphicsDisplay {
 public:
  // environment: what tells the colours of the terminal (COLORTERM) and
  // the multiplexer it is in, if any (see ChoosePassthrough).
  TerminalDisplay(Terminal& terminal, Console& console, GraphicsKind kind,
                  std::map<std::string, std::string> environment = {});
  ~TerminalDisplay() override;

 protected:
  bool CanShow(const DisplayMode& mode) const override;
  void EnterGraphics() override;
  void LeaveGraphics() override;
  void Show(const Framebuffer& frame) override;

 private:
  Terminal& terminal_;
  Console& console_;
  GraphicsKind kind_;
  std::map<std::string, std::string> environment_;
  Passthrough passthrough_ = Passthrough::kNone;
  bool shown_ = false;
};

// The bytes that show a frame on a terminal of cols x rows cells of
// cell_width x cell_height pixels (symbols: runs of cells positioned one by
// one, in colours of the depth given, with the hint of DrawSymbols when
// asked). Through a multiplexer the picture is wrapped for it, the cursor
// put on its first cell in a way the multiplexer passes on, a kitty picture
// sent first and placed after, and an iTerm2 file sent in parts small
// enough for tmux. Exposed for tests.
std::string RenderForTerminal(const Framebuffer& frame, GraphicsKind kind, int cols, int rows, int cell_width,
                              int cell_height, ColourDepth depth, bool hint = false,
                              Passthrough passthrough = Passthrough::kNone);

// The bytes that take the kitty pictures of this display off the screen.
std::string KittyDelete(Passthrough passthrough);

}  // namespace talmero
