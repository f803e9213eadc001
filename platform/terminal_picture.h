// The pictures of a graphics screen for a terminal: a frame, the window it
// goes on and what the terminal can show in, the bytes that show it out.
// Kitty graphics get the frame as a PNG file, which the terminal scales to
// the picture's cells; sixel and iTerm2 graphics and Unicode symbol art in
// colour come from chafa, scaled to the window with the 4:3 shape of a PC
// screen. In symbol art every text drawn on the frame is also written as
// characters, so that a chart can be read. Inside tmux or screen a picture
// goes to the terminal outside through the multiplexer's passthrough.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/display.h"

namespace talmero {

enum class GraphicsKind { kNone, kSixel, kKitty, kIterm, kSymbols };

// The colours symbol art is written in.
enum class ColourDepth { k16, k256, kTrue };

// How pictures get past a terminal multiplexer to the terminal it runs in:
// not at all (no multiplexer, or none wanted), wrapped in tmux's
// passthrough sequence (which tmux 3.3 and later forwards when its
// allow-passthrough option is on), or in screen's, in pieces screen takes.
enum class Passthrough { kNone, kTmux, kScreen };

// What the terminal can show, found once when the program starts (tests
// write it down directly).
struct TerminalCapabilities {
  GraphicsKind kind = GraphicsKind::kNone;
  ColourDepth depth = ColourDepth::k16;
  Passthrough passthrough = Passthrough::kNone;
};

// The capabilities of a terminal from the TALMERO_GRAPHICS setting, the
// number of colours its description counts (0: it shows no colour, and then
// has no graphics) and its environment variables (TERM, TERM_PROGRAM,
// COLORTERM, TMUX, STY, KITTY_WINDOW_ID, TALMERO_PASSTHROUGH).
//
// The kind: "none", "sixel", "kitty", "iterm" or "symbols" as said; "auto"
// (and anything else) looks at the environment: kitty graphics in kitty,
// WezTerm and Ghostty, iTerm2 graphics in iTerm2, sixel in terminals known
// for it (foot, mlterm, contour, and a TERM naming sixel), symbols elsewhere
// and inside tmux or screen (which pass pictures on only when set up to: a
// user whose multiplexer does says so by naming the kind).
//
// The depth: true colour where COLORTERM says "truecolor" or "24bit" or the
// description counts 2^24 colours; the xterm palette's 256 where it counts
// 256 or more; the 16 standard colours otherwise.
//
// The passthrough: the multiplexer is tmux where TMUX is set, else screen
// where STY is set. TALMERO_PASSTHROUGH "off" wraps nothing; "auto" (or
// unset) wraps the kinds the multiplexer cannot show itself, kitty and
// iTerm2 graphics in tmux (a tmux built with sixel support shows sixel
// itself) and every kind in screen; "on" wraps every kind, and also takes a
// TERM naming tmux for tmux (over ssh, TMUX stays behind). Symbols need no
// passthrough.
TerminalCapabilities DetectCapabilities(const std::string& setting, int colours,
                                        const std::map<std::string, std::string>& environment);

// The window a picture goes on: its cells, and the pixels of one cell (0
// where the terminal does not tell; 10 x 20 is taken then).
struct WindowGeometry {
  int cols = 0, rows = 0;
  int cell_width = 0, cell_height = 0;
};

// The encoder of one terminal's pictures. It keeps chafa's canvas of the
// last window size, so that frames shown at one size are not set up anew
// each time; what it encodes depends only on what it is given.
class TerminalPicture {
 public:
  explicit TerminalPicture(const TerminalCapabilities& capabilities);
  ~TerminalPicture();
  TerminalPicture(const TerminalPicture&) = delete;
  TerminalPicture& operator=(const TerminalPicture&) = delete;

  const TerminalCapabilities& capabilities() const { return capabilities_; }

  // The bytes that show the frame on the window: the screen cleared (and
  // kitty's pictures taken off), then the picture. A picture covers the
  // largest 4:3 part of the window that fits, centred across; pictures of
  // the terminal's own start at the top row and leave the last row free, so
  // that the terminal does not scroll; symbol art is centred down too, with
  // the frame's texts written over it as characters (code page 437 as
  // Unicode, in the text's colour on the picture's colour there) on the
  // cells nearest their places, an upright one down a column; a text that
  // would touch one placed before it is moved, or shortened at its end, by
  // the fewest cells that keep them apart, and left out when nothing near
  // its place is free. With hint, symbol art on a window that has room
  // beside or under the picture (a row under it, or a margin as wide as the
  // hint's longest word) says there how to get each chart as a PNG file.
  // Through a multiplexer each picture sequence is wrapped for it, the
  // cursor put on the picture's first cell in a way the multiplexer passes
  // on, a kitty picture sent first and placed after, and an iTerm2 file
  // sent to tmux in parts. Empty for an empty frame.
  std::string Encode(const Framebuffer& frame, const WindowGeometry& window, bool hint);

  // The bytes that take the pictures of this encoder off the screen when
  // the text screen comes back: kitty keeps its pictures apart from the
  // text; the others go with the repaint of every cell (nothing).
  std::string Clear() const;

 private:
  class Canvas;
  TerminalCapabilities capabilities_;
  std::unique_ptr<Canvas> canvas_;
};

}  // namespace talmero
