#include "platform/terminal_picture.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

#include "platform/cp437.h"
#include "platform/testing/headless_display.h"
#include "platform/testing/terminal_screen.h"

namespace talmero {
namespace {

using Env = std::map<std::string, std::string>;
using testing::TerminalScreen;

// The cells a picture covers on a window, as a test reads them off the
// bytes.
struct PicturePlace {
  int left = 0, top = 0, cols = 0, rows = 0;
  bool operator==(const PicturePlace&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PicturePlace& p) {
  return out << "{" << p.left << ", " << p.top << ", " << p.cols << ", " << p.rows << "}";
}

// A mode 12 frame: black, with a yellow block.
Framebuffer BlockFrame(int mode = 12) {
  testing::HeadlessDisplay display;
  display.SetMode(mode);
  Framebuffer frame = display.frame();
  for (int y = frame.height / 5; y < frame.height * 3 / 5; ++y)
    for (int x = frame.width / 6; x < frame.width * 2 / 3; ++x)
      frame.pixels[static_cast<std::size_t>(y * frame.width + x)] = PaletteColour(14);
  return frame;
}

std::string Encode(const Framebuffer& frame, const TerminalCapabilities& capabilities, const WindowGeometry& window,
                   bool hint = false) {
  TerminalPicture picture(capabilities);
  return picture.Encode(frame, window, hint);
}

TerminalScreen Show(const std::string& bytes, int cols, int rows) {
  TerminalScreen screen(cols, rows);
  screen.Feed(bytes);
  return screen;
}

// The value of a key of a kitty graphics command ("c" in "a=T,c=64,..."),
// -1 when it has none.
long KittyKey(const std::string& command, const std::string& key) {
  const std::size_t keys = command.find("_G") + 2;
  const std::string head = command.substr(keys, command.find_first_of(";\x1b", keys) - keys);
  for (std::size_t at = 0; at < head.size();) {
    const std::size_t end = std::min(head.find(',', at), head.size());
    const std::string pair = head.substr(at, end - at);
    if (pair.rfind(key + "=", 0) == 0) return std::strtol(pair.c_str() + key.size() + 1, nullptr, 10);
    at = end + 1;
  }
  return -1;
}

// Where the picture goes: for symbols the cells written, for a picture
// of the terminal's own the cell its sequence starts on and the cells a
// kitty picture is placed over (the same for every kind of picture).
PicturePlace PlaceOf(GraphicsKind kind, const WindowGeometry& window) {
  const Framebuffer frame = BlockFrame();
  if (kind == GraphicsKind::kSymbols) {
    const TerminalScreen screen =
        Show(Encode(frame, {GraphicsKind::kSymbols, ColourDepth::kTrue}, window), window.cols, window.rows);
    int left = window.cols, top = window.rows, right = -1, bottom = -1;
    for (int r = 0; r < window.rows; ++r)
      for (int c = 0; c < window.cols; ++c)
        if (screen.At(c, r).ch != 0) {
          left = std::min(left, c);
          right = std::max(right, c);
          top = std::min(top, r);
          bottom = std::max(bottom, r);
        }
    return {left, top, right - left + 1, bottom - top + 1};
  }
  const TerminalScreen screen =
      Show(Encode(frame, {GraphicsKind::kKitty, ColourDepth::kTrue}, window), window.cols, window.rows);
  const testing::PictureSequence& first = screen.pictures().at(1);  // after the deletion
  return {first.col, first.row, static_cast<int>(KittyKey(first.bytes, "c")),
          static_cast<int>(KittyKey(first.bytes, "r"))};
}

TEST(TerminalPictureTest, WhichDisplayEachTerminalGets) {
  // A window's cells of 10 x 20 pixels unless the terminal tells (0: it does not).
  struct Window {
    int cols, rows, cell_width, cell_height;
  };
  constexpr Window kPlain{80, 25, 0, 0};
  constexpr Window kLarge{200, 60, 8, 16};
  const struct {
    const char* setting;
    int colours;  // of the terminal's description
    Env environment;
    Window window;
    GraphicsKind kind;
    PicturePlace place;
    ColourDepth depth;
    Passthrough passthrough = Passthrough::kNone;  // how pictures get past a multiplexer
  } cases[] = {
      // A plain terminal: symbols in the 256 colours its description has, or
      // in true colour where COLORTERM says so; 66 columns are 4:3 on 25 rows.
      {"auto", 256, {{"TERM", "xterm-256color"}}, kPlain, GraphicsKind::kSymbols, {7, 0, 66, 25}, ColourDepth::k256},
      {"auto", 256, {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}}, kPlain, GraphicsKind::kSymbols,
       {7, 0, 66, 25}, ColourDepth::kTrue},
      {"auto", 8, {{"TERM", "xterm"}, {"COLORTERM", "24bit"}}, kPlain, GraphicsKind::kSymbols, {7, 0, 66, 25},
       ColourDepth::kTrue},
      {"auto", 16777216, {{"TERM", "xterm-direct"}}, kPlain, GraphicsKind::kSymbols, {7, 0, 66, 25},
       ColourDepth::kTrue},
      {"auto", 8, {{"TERM", "xterm"}}, kPlain, GraphicsKind::kSymbols, {7, 0, 66, 25}, ColourDepth::k16},
      {"auto", 16, {{"TERM", "linux"}}, kPlain, GraphicsKind::kSymbols, {7, 0, 66, 25}, ColourDepth::k16},
      {"auto", 8, {{"TERM", "xterm"}, {"COLORTERM", "yes"}}, kPlain, GraphicsKind::kSymbols, {7, 0, 66, 25},
       ColourDepth::k16},
      // A larger window gives a larger picture, 4:3 in its pixels, centred.
      {"auto", 256, {{"TERM", "xterm-256color"}}, kLarge, GraphicsKind::kSymbols, {20, 0, 160, 60},
       ColourDepth::k256},
      {"auto", 256, {{"TERM", "xterm-256color"}}, Window{80, 50, 10, 20}, GraphicsKind::kSymbols, {0, 10, 80, 30},
       ColourDepth::k256},
      // Terminals with pictures of their own: the last row stays free.
      {"auto", 256, {{"TERM", "xterm-kitty"}}, kPlain, GraphicsKind::kKitty, {8, 0, 64, 24}, ColourDepth::k256},
      {"auto", 256, {{"TERM", "xterm-256color"}, {"KITTY_WINDOW_ID", "1"}}, kLarge, GraphicsKind::kKitty,
       {21, 0, 157, 59}, ColourDepth::k256},
      {"auto", 256, {{"TERM", "xterm-256color"}, {"TERM_PROGRAM", "WezTerm"}, {"COLORTERM", "truecolor"}}, kPlain,
       GraphicsKind::kKitty, {8, 0, 64, 24}, ColourDepth::kTrue},
      {"auto", 256, {{"TERM", "xterm-ghostty"}}, kPlain, GraphicsKind::kKitty, {8, 0, 64, 24}, ColourDepth::k256},
      {"auto", 256, {{"TERM", "xterm-256color"}, {"TERM_PROGRAM", "iTerm.app"}}, kPlain, GraphicsKind::kIterm,
       {8, 0, 64, 24}, ColourDepth::k256},
      {"auto", 256, {{"TERM", "foot"}}, kPlain, GraphicsKind::kSixel, {8, 0, 64, 24}, ColourDepth::k256},
      {"auto", 256, {{"TERM", "mlterm"}}, kPlain, GraphicsKind::kSixel, {8, 0, 64, 24}, ColourDepth::k256},
      {"auto", 256, {{"TERM", "xterm-sixel"}}, kPlain, GraphicsKind::kSixel, {8, 0, 64, 24}, ColourDepth::k256},
      // Inside a multiplexer pictures get through only when it is set up to
      // pass them on: symbols, unless the user names the kind, which then
      // goes through the multiplexer's passthrough where it cannot show it
      // itself (tmux shows sixel where it is built to; asked, it passes it
      // on too), and as it stands when passthrough is off.
      {"auto", 256, {{"TERM", "xterm-kitty"}, {"TMUX", "/tmp/tmux-0/default,1,0"}}, kPlain, GraphicsKind::kSymbols,
       {7, 0, 66, 25}, ColourDepth::k256},
      {"auto", 256, {{"TERM", "tmux-256color"}, {"TMUX", "/tmp/tmux-0/default,1,0"}, {"COLORTERM", "truecolor"}},
       kPlain, GraphicsKind::kSymbols, {7, 0, 66, 25}, ColourDepth::kTrue},
      {"auto", 256, {{"TERM", "xterm-kitty"}, {"TMUX", "/tmp/tmux-0/default,1,0"}, {"TALMERO_PASSTHROUGH", "on"}},
       kPlain, GraphicsKind::kSymbols, {7, 0, 66, 25}, ColourDepth::k256},
      {"sixel", 256, {{"TERM", "tmux-256color"}, {"TMUX", "/tmp/tmux-0/default,1,0"}}, kPlain, GraphicsKind::kSixel,
       {8, 0, 64, 24}, ColourDepth::k256},
      {"sixel", 256, {{"TERM", "tmux-256color"}, {"TMUX", "/tmp/tmux-0/default,1,0"}, {"TALMERO_PASSTHROUGH", "on"}},
       kPlain, GraphicsKind::kSixel, {8, 0, 64, 24}, ColourDepth::k256, Passthrough::kTmux},
      {"kitty", 256, {{"TERM", "tmux-256color"}, {"TMUX", "/tmp/tmux-0/default,1,0"}}, kPlain, GraphicsKind::kKitty,
       {8, 0, 64, 24}, ColourDepth::k256, Passthrough::kTmux},
      {"kitty", 256, {{"TERM", "tmux-256color"}, {"TMUX", "/tmp/tmux-0/default,1,0"}, {"TALMERO_PASSTHROUGH", "off"}},
       kPlain, GraphicsKind::kKitty, {8, 0, 64, 24}, ColourDepth::k256},
      {"iterm", 256, {{"TERM", "screen"}, {"TMUX", "/tmp/tmux-0/default,1,0"}, {"TALMERO_PASSTHROUGH", "auto"}},
       kPlain, GraphicsKind::kIterm, {8, 0, 64, 24}, ColourDepth::k256, Passthrough::kTmux},
      {"iterm", 256, {{"TERM", "screen"}, {"TMUX", "/tmp/tmux-0/default,1,0"}, {"STY", "1234.pts-0.host"}}, kPlain,
       GraphicsKind::kIterm, {8, 0, 64, 24}, ColourDepth::k256, Passthrough::kTmux},
      // Over ssh from tmux only TERM tells: passed through when asked.
      {"kitty", 256, {{"TERM", "tmux-256color"}}, kPlain, GraphicsKind::kKitty, {8, 0, 64, 24}, ColourDepth::k256},
      {"kitty", 256, {{"TERM", "tmux-256color"}, {"TALMERO_PASSTHROUGH", "on"}}, kPlain, GraphicsKind::kKitty,
       {8, 0, 64, 24}, ColourDepth::k256, Passthrough::kTmux},
      {"auto", 256, {{"TERM", "screen-256color"}}, kPlain, GraphicsKind::kSymbols, {7, 0, 66, 25},
       ColourDepth::k256},
      {"auto", 8, {{"TERM", "screen"}, {"STY", "1234.pts-0.host"}}, kPlain, GraphicsKind::kSymbols, {7, 0, 66, 25},
       ColourDepth::k16},
      {"auto", 256, {{"TERM", "foot"}, {"STY", "1234.pts-0.host"}}, kPlain, GraphicsKind::kSymbols, {7, 0, 66, 25},
       ColourDepth::k256},
      {"sixel", 256, {{"TERM", "screen-256color"}, {"STY", "1234.pts-0.host"}}, kPlain, GraphicsKind::kSixel,
       {8, 0, 64, 24}, ColourDepth::k256, Passthrough::kScreen},
      {"kitty", 256, {{"TERM", "screen-256color"}, {"STY", "1234.pts-0.host"}, {"TALMERO_PASSTHROUGH", "on"}}, kPlain,
       GraphicsKind::kKitty, {8, 0, 64, 24}, ColourDepth::k256, Passthrough::kScreen},
      {"iterm", 256, {{"TERM", "screen-256color"}, {"STY", "1234.pts-0.host"}, {"TALMERO_PASSTHROUGH", "off"}}, kPlain,
       GraphicsKind::kIterm, {8, 0, 64, 24}, ColourDepth::k256},
      {"symbols", 256, {{"TERM", "screen-256color"}, {"STY", "1234.pts-0.host"}, {"TALMERO_PASSTHROUGH", "on"}},
       kPlain, GraphicsKind::kSymbols, {7, 0, 66, 25}, ColourDepth::k256},
      // No multiplexer: nothing to pass through, whatever is asked.
      {"kitty", 256, {{"TERM", "xterm-kitty"}, {"TALMERO_PASSTHROUGH", "on"}}, kPlain, GraphicsKind::kKitty,
       {8, 0, 64, 24}, ColourDepth::k256},
      // What the setting says.
      {"anything else", 256, {{"TERM", "foot"}}, kPlain, GraphicsKind::kSixel, {8, 0, 64, 24}, ColourDepth::k256},
      {"sixel", 256, {{"TERM", "xterm"}}, kPlain, GraphicsKind::kSixel, {8, 0, 64, 24}, ColourDepth::k256},
      {"kitty", 256, {}, kPlain, GraphicsKind::kKitty, {8, 0, 64, 24}, ColourDepth::k256},
      {"iterm", 256, {}, kPlain, GraphicsKind::kIterm, {8, 0, 64, 24}, ColourDepth::k256},
      {"symbols", 256, {{"TERM", "xterm-kitty"}}, kPlain, GraphicsKind::kSymbols, {7, 0, 66, 25}, ColourDepth::k256},
      {"none", 256, {{"TERM", "xterm-kitty"}}, kPlain, GraphicsKind::kNone, {}, ColourDepth::k256},
      {"sixel", 0, {{"TERM", "foot"}}, kPlain, GraphicsKind::kNone, {}, ColourDepth::k16},  // no colour, no graphics
  };
  for (const auto& c : cases) {
    std::string name = c.setting;
    for (const auto& [variable, value] : c.environment) name += " " + variable + "=" + value;
    SCOPED_TRACE(name);
    const TerminalCapabilities capabilities = DetectCapabilities(c.setting, c.colours, c.environment);
    EXPECT_EQ(capabilities.kind, c.kind);
    if (capabilities.kind != GraphicsKind::kNone) {
      EXPECT_EQ(PlaceOf(capabilities.kind,
                        {c.window.cols, c.window.rows, c.window.cell_width, c.window.cell_height}),
                c.place);
    }
    EXPECT_EQ(capabilities.depth, c.depth);
    EXPECT_EQ(capabilities.passthrough, c.passthrough);
  }
}

TEST(TerminalPictureTest, PicturesForTheTerminal) {
  const Framebuffer frame = BlockFrame();
  const WindowGeometry window{80, 25, 10, 20};
  const std::string clear = "\x1b[0m\x1b[H\x1b[2J";
  // Symbols: a 4:3 picture on 80 x 25 cells of 10 x 20 pixels is 66 columns
  // wide, centred, every one of its 25 rows put in place.
  const std::string symbols = Encode(frame, {GraphicsKind::kSymbols, ColourDepth::k256}, window);
  ASSERT_EQ(symbols.rfind(clear, 0), 0u);
  for (int row = 1; row <= 25; ++row)
    EXPECT_NE(symbols.find("\x1b[" + std::to_string(row) + ";8H"), std::string::npos) << row;
  EXPECT_EQ(symbols.find("\x1b[26;"), std::string::npos);
  EXPECT_EQ(symbols.substr(symbols.size() - 4), "\x1b[0m");

  // Pictures leave the last row free and start at the top row.
  const std::string sixel = Encode(frame, {GraphicsKind::kSixel, ColourDepth::k256}, window);
  EXPECT_EQ(sixel.rfind(clear + "\x1b[1;9H\x1bP", 0), 0u);
  const std::string kitty = Encode(frame, {GraphicsKind::kKitty, ColourDepth::k256}, window);
  EXPECT_EQ(kitty.rfind(clear + "\x1b_Ga=d\x1b\\\x1b[1;9H\x1b_Ga=T,f=100,c=64,r=24", 0), 0u) << kitty.substr(0, 60);
  const std::string iterm = Encode(frame, {GraphicsKind::kIterm, ColourDepth::k256}, window);
  EXPECT_EQ(iterm.rfind(clear + "\x1b[1;9H\x1b]1337;File=", 0), 0u);

  // Nothing to show in text mode; on no cells, the screen only cleared.
  EXPECT_TRUE(Encode(Framebuffer{}, {GraphicsKind::kSymbols, ColourDepth::k256}, window).empty());
  EXPECT_EQ(Encode(frame, {GraphicsKind::kSymbols, ColourDepth::k256}, {0, 0, 10, 20}), clear);
  // Kitty's pictures are taken off the screen when the text comes back.
  EXPECT_EQ(TerminalPicture({GraphicsKind::kKitty}).Clear(), "\x1b_Ga=d\x1b\\");
  EXPECT_EQ(TerminalPicture({GraphicsKind::kSixel}).Clear(), "");
}

// The pixels of a PNG file, 0xRRGGBB row by row; width and height set.
std::vector<std::uint32_t> DecodePng(const std::string& png, int& width, int& height) {
  struct Reader {
    const std::string& bytes;
    std::size_t at = 0;
  } reader{png};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* data, unsigned int length) {
        auto& r = *static_cast<Reader*>(closure);
        if (r.bytes.size() - r.at < length) return CAIRO_STATUS_READ_ERROR;
        std::copy_n(r.bytes.data() + r.at, length, data);
        r.at += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader);
  std::vector<std::uint32_t> pixels;
  width = height = 0;
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    width = cairo_image_surface_get_width(surface);
    height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        pixels.push_back(*reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4) & 0xFFFFFF);
  }
  cairo_surface_destroy(surface);
  return pixels;
}

std::string DecodeBase64(const std::string& text) {
  static const std::string kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (const char c : text) {
    if (c == '=') break;
    const std::size_t digit = kDigits.find(c);
    EXPECT_NE(digit, std::string::npos) << int{c};
    value = value << 6 | static_cast<unsigned>(digit);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((value >> bits) & 0xFF);
    }
  }
  return out;
}

// What the terminal outside the multiplexer gets, as tmux and screen pass
// their passthrough sequences on; other bytes, which the multiplexer acts on
// itself, are kept as they are in *own when asked. A screen piece longer
// than screen takes fails the test.
std::string Unwrap(const std::string& bytes, Passthrough passthrough, std::string* own = nullptr) {
  const std::string prefix = passthrough == Passthrough::kTmux ? "\x1bPtmux;" : "\x1bP";
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (bytes.compare(i, prefix.size(), prefix) != 0) {
      out += bytes[i];
      if (own != nullptr) *own += bytes[i];
      ++i;
      continue;
    }
    i += prefix.size();
    const std::size_t start = i;
    for (;;) {
      if (i + 1 >= bytes.size()) {
        ADD_FAILURE() << "an unterminated passthrough";
        return out;
      }
      if (bytes[i] == '\x1b' && bytes[i + 1] == '\\') break;
      // tmux: ESC ESC is one ESC of the sequence; screen: an ESC before
      // another is passed on as it is.
      if (bytes[i] == '\x1b' && passthrough == Passthrough::kTmux) ++i;
      out += bytes[i++];
    }
    if (passthrough == Passthrough::kScreen) {
      EXPECT_LE(i - start, 767u);  // the longest string screen takes
    }
    i += 2;
  }
  return out;
}

// A kitty picture is the frame itself as a PNG file, which the terminal
// scales to the picture's cells: every pixel of the frame, at its own size,
// in commands of at most 4096 bytes of payload, each but the last saying
// that more follow; the same through tmux, sent first and placed after.
TEST(TerminalPictureTest, AKittyPictureIsTheFrameAsAPng) {
  for (const int mode : {12, 2, 7, 13}) {
    const Framebuffer frame = BlockFrame(mode);
    for (const WindowGeometry window : {WindowGeometry{80, 25, 10, 20}, WindowGeometry{200, 60, 8, 16}}) {
      for (const Passthrough passthrough : {Passthrough::kNone, Passthrough::kTmux}) {
        SCOPED_TRACE(std::to_string(mode) + " on " + std::to_string(window.cols) + " x " +
                     std::to_string(window.rows) + (passthrough == Passthrough::kTmux ? " in tmux" : ""));
        std::string bytes = Encode(frame, {GraphicsKind::kKitty, ColourDepth::kTrue, passthrough}, window);
        if (passthrough == Passthrough::kTmux) bytes = Unwrap(bytes, passthrough);
        const TerminalScreen screen = Show(bytes, window.cols, window.rows);
        std::string png;
        int commands = 0;
        bool last = false;
        for (const testing::PictureSequence& sequence : screen.pictures()) {
          const std::string& command = sequence.bytes;
          if (command.find("a=d") != std::string::npos || command.find("a=p") != std::string::npos) continue;
          ASSERT_FALSE(last) << "a command after the last";
          const std::size_t payload = command.find(';') + 1;
          const std::string data = command.substr(payload, command.size() - 2 - payload);
          EXPECT_LE(data.size(), 4096u);
          if (commands == 0) {
            EXPECT_EQ(KittyKey(command, "f"), 100);
            EXPECT_TRUE(command.rfind("\x1b_Ga=T,", 0) == 0 || command.rfind("\x1b_Ga=t,", 0) == 0) << command.substr(0, 40);
            if (passthrough == Passthrough::kNone) {
              EXPECT_EQ(KittyKey(command, "c"), window.cols == 80 ? 64 : 157);
              EXPECT_EQ(KittyKey(command, "r"), window.cols == 80 ? 24 : 59);
            }
          }
          last = KittyKey(command, "m") != 1;
          png += data;
          ++commands;
        }
        ASSERT_TRUE(last);
        int width = 0, height = 0;
        const std::vector<std::uint32_t> pixels = DecodePng(DecodeBase64(png), width, height);
        ASSERT_EQ(width, frame.width);
        ASSERT_EQ(height, frame.height);
        for (std::size_t i = 0; i < pixels.size(); ++i)
          ASSERT_EQ(pixels[i], frame.pixels[i] & 0xFFFFFF) << "pixel " << i % width << ", " << i / width;
        // Far below the raw pixels' size.
        EXPECT_LT(bytes.size(), 64000u);
      }
    }
  }
}

// The encoder keeps chafa's canvas for the window size: what it encodes is
// the same as a fresh encoder's, whatever it encoded before.
TEST(TerminalPictureTest, TheSameBytesWhateverWasEncodedBefore) {
  Framebuffer other = BlockFrame();
  for (std::uint32_t& pixel : other.pixels) pixel = pixel == PaletteColour(0) ? PaletteColour(1) : PaletteColour(12);
  const Framebuffer frame = BlockFrame();
  const WindowGeometry window{80, 25, 10, 20}, larger{120, 40, 9, 18};
  for (const GraphicsKind kind : {GraphicsKind::kSymbols, GraphicsKind::kSixel, GraphicsKind::kIterm,
                                  GraphicsKind::kKitty}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const TerminalCapabilities capabilities{kind, ColourDepth::k256};
    TerminalPicture picture(capabilities);
    const std::string first = picture.Encode(frame, window, true);
    picture.Encode(other, window, true);
    picture.Encode(BlockFrame(2), window, true);
    EXPECT_EQ(picture.Encode(frame, window, true), first);
    EXPECT_EQ(picture.Encode(frame, larger, true), Encode(frame, capabilities, larger, true));
    EXPECT_EQ(picture.Encode(frame, window, true), first);
    EXPECT_EQ(Encode(frame, capabilities, window, true), first);
  }
}

TEST(TerminalPictureTest, PicturesThroughTmuxAndScreen) {
  const Framebuffer frame = BlockFrame();
  auto render = [&](GraphicsKind kind, Passthrough passthrough) {
    // Without the clearing of the screen, the same for every kind.
    const std::string bytes = Encode(frame, {kind, ColourDepth::k256, passthrough}, {80, 25, 10, 20});
    const std::string clear = "\x1b[0m\x1b[H\x1b[2J" + TerminalPicture({kind, ColourDepth::k256, passthrough}).Clear();
    EXPECT_EQ(bytes.rfind(clear, 0), 0u);
    return bytes.substr(clear.size());
  };
  // The cursor on the picture's first cell, where tmux also puts the outer
  // terminal's cursor (it erases the cell, which is blank).
  const std::string cursor = "\x1b[1;9H\x1b[1X";
  const std::string kitty_image = "i=1414680653";
  for (const Passthrough passthrough : {Passthrough::kTmux, Passthrough::kScreen}) {
    SCOPED_TRACE(passthrough == Passthrough::kTmux ? "tmux" : "screen");
    for (const GraphicsKind kind : {GraphicsKind::kSixel, GraphicsKind::kKitty, GraphicsKind::kIterm}) {
      SCOPED_TRACE(static_cast<int>(kind));
      const std::string plain = render(kind, Passthrough::kNone);
      ASSERT_EQ(plain.rfind("\x1b[1;9H\x1b", 0), 0u);
      // What the multiplexer acts on itself: only cursor moves, erasing and
      // colours, so no byte of the picture shows in its pane.
      std::string own;
      const std::string outer = Unwrap(render(kind, passthrough), passthrough, &own);
      EXPECT_EQ(own, cursor + (kind == GraphicsKind::kKitty ? cursor : "") + "\x1b[0m");
      std::string expected = cursor + plain.substr(6);
      if (kind == GraphicsKind::kKitty) {
        // Sent, then placed at the cursor, which stays where the
        // multiplexer knows it.
        expected.replace(expected.find("\x1b_Ga=T,"), 7, "\x1b_Ga=t," + kitty_image + ",q=2,");
        expected.insert(expected.size() - 4, cursor + "\x1b_Ga=p," + kitty_image + ",c=64,r=24,C=1,q=2\x1b\\");
      }
      if (kind == GraphicsKind::kIterm && passthrough == Passthrough::kTmux) {
        // In parts, each far below the 1 MB that tmux takes in one sequence.
        const std::string wrapped = render(kind, passthrough);
        for (std::size_t at = wrapped.find("\x1bPtmux;"); at != std::string::npos;
             at = wrapped.find("\x1bPtmux;", at + 1))
          EXPECT_LT(wrapped.find("\x1b\\", at) - at, 100000u);
        // Joined again, the parts are the file as it is outside tmux.
        const std::string head = "\x1b]1337;MultipartFile=";
        ASSERT_EQ(outer.rfind(cursor + head, 0), 0u);
        const std::size_t args_end = outer.find('\x07');
        std::string joined =
            "\x1b]1337;File=" + outer.substr(cursor.size() + head.size(), args_end - cursor.size() - head.size()) + ":";
        for (std::size_t at = outer.find("\x1b]1337;FilePart="); at != std::string::npos;
             at = outer.find("\x1b]1337;FilePart=", at + 1)) {
          const std::size_t data = at + 16;
          joined += outer.substr(data, outer.find('\x07', data) - data);
        }
        joined += "\x07";
        EXPECT_EQ(joined, plain.substr(6, plain.size() - 10));
        EXPECT_EQ(outer.substr(outer.size() - 19), "\x1b]1337;FileEnd\x07\x1b[0m");
        continue;
      }
      EXPECT_EQ(outer, expected);
    }
    EXPECT_EQ(Unwrap(TerminalPicture({GraphicsKind::kKitty, ColourDepth::k256, passthrough}).Clear(), passthrough),
              "\x1b_Ga=d,d=I," + kitty_image + ",q=2\x1b\\");
  }
  // Only the picture sequences are wrapped: a screen cleared goes to tmux.
  const std::string clear = "\x1b[0m\x1b[H\x1b[2J";
  EXPECT_EQ(Encode(frame, {GraphicsKind::kSixel, ColourDepth::k256, Passthrough::kTmux}, {80, 25, 10, 20})
                .rfind(clear + "\x1b[1;9H\x1b[1X\x1bPtmux;\x1b\x1bP", 0),
            0u);
}

// The screen's text characters (ASCII), '.' for every other cell; the
// upright rule's character as '|'.
char Shown(const testing::ShownCell& cell) {
  if (cell.ch == U'\u2595') return '|';
  return cell.ch > 32 && cell.ch < 127 ? static_cast<char>(cell.ch) : '.';
}

std::string Dump(const TerminalScreen& screen) {
  std::string out;
  for (int r = 0; r < screen.rows(); ++r) {
    for (int c = 0; c < screen.cols(); ++c) out += Shown(screen.At(c, r));
    out += "\n";
  }
  return out;
}

// A frame of mode 12 on an 80 x 30 window of 10 x 20 pixel cells: the
// picture is 80 columns by 30 rows, one cell 8 x 16 pixels.
Framebuffer TextFrame(std::vector<FrameText> texts) {
  testing::HeadlessDisplay display;
  display.SetMode(12);
  Framebuffer frame = display.frame();
  for (std::uint32_t& pixel : frame.pixels) pixel = PaletteColour(2);
  frame.texts = std::move(texts);
  return frame;
}

TerminalScreen ShowSymbols(const Framebuffer& frame, int cols, int rows, bool hint = false) {
  return Show(Encode(frame, {GraphicsKind::kSymbols, ColourDepth::kTrue}, {cols, rows, 10, 20}, hint), cols, rows);
}

// Texts at their places, moved or shortened to stay apart: the rows of
// the screen that hold text characters.
TEST(TerminalPictureTest, TextsThatWouldCollideAreMovedOrShortenedTheLeast) {
  // One cell is 8 x 16 pixels; a text's advance here is 8 pixels a character.
  auto across = [](double col, double row, const std::string& text) {
    return FrameText{col * 8, row * 16, false, text, 15, 8.0 * static_cast<double>(text.size()), 16};
  };
  auto up = [](double col, double row, const std::string& text) {
    return FrameText{col * 8, row * 16, true, text, 15, 8.0 * static_cast<double>(text.size()), 8};
  };
  const struct {
    const char* what;
    std::vector<FrameText> texts;
    std::map<int, std::string> rows;  // row -> its text cells ('.' for none), columns 0 to 19
  } cases[] = {
      {"apart: where they are", {across(2, 1, "JAN"), across(8, 1, "FEB")}, {{1, "..JAN...FEB........."}}},
      {"the same place: one row further", {across(2, 1, "1000"), across(2, 1, "2000")},
       {{0, "..2000.............."}, {1, "..1000.............."}}},
      {"end to end: a blank between", {across(2, 3, "ABC"), across(5, 3, "DEF")},
       {{3, "..ABC.DEF..........."}}},
      {"room nearby: moved two rows", {across(0, 0, "LEFT"), across(7, 0, "RIGHT"), across(0, 1, "UNDER.UNDER"),
                                       across(4, 0, "MIDDLE")},
       {{0, "LEFT...RIGHT........"}, {1, "UNDER.UNDER........."}, {2, "....MIDDLE.........."}}},
      {"boxed in: shortened", {across(5, 0, "X"), across(0, 1, "YYYYYYYYYY"), across(0, 2, "ZZZZZZZZZZ"),
                               across(0, 0, "ABCDEF")},
       {{0, "ABCD.X.............."}, {3, "...................."}}},
      // Pixels 48 to 96 up from y = 96: rows 3 to 5, and 6 characters
      // centred on them.
      {"upright: down a column", {up(3, 6, "Pounds")}, {{2, "...P................"}, {7, "...s................"}}},
      // A level text keeps its place against an upright one, whatever their
      // order: a total is not cut short of its figure by a long name.
      {"upright and across meet: the upright one gives way", {up(3, 6, "Pounds"), across(2, 2, "XYZ")},
       {{2, "..XYZ..............."}, {3, "...................."}, {4, "...P................"},
        {9, "...s................"}}},
      {"at the window's edge: kept inside", {across(78, 4, "EDGE")}, {}},
      // A rule of ten underscores, 80 pixels: five rows of 16, as the line it is.
      {"an upright rule keeps its length", {up(3, 10, std::string(10, '_'))},
       {{4, "...................."}, {5, "...|................"}, {9, "...|................"},
        {10, "...................."}}},
      {"longer than the window: shortened to fit", {across(0, 5, std::string(100, 'W'))},
       {{5, ".." + std::string(18, 'W')}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TerminalScreen screen = ShowSymbols(TextFrame(c.texts), 80, 30);
    for (const auto& [row, expected] : c.rows) {
      std::string got;
      for (int col = 0; col < 20; ++col) got += Shown(screen.At(col, row));
      EXPECT_EQ(got, expected) << "row " << row << "\n" << Dump(screen);
    }
    if (c.rows.empty()) {
      std::string got;
      for (int col = 72; col < 80; ++col) got += Shown(screen.At(col, 4));
      EXPECT_EQ(got, "....EDGE");
    }
    // A text's characters are white on the green around them.
    for (int r = 0; r < 30; ++r)
      for (int col = 0; col < 80; ++col)
        if (Shown(screen.At(col, r)) != '.') {
          EXPECT_EQ(TerminalScreen::Rgb(screen.At(col, r).fore), 0xFFFFFF);
          EXPECT_EQ(TerminalScreen::Rgb(screen.At(col, r).back), 0x00AA00);
        }
  }
}

// The bytes sent for a symbol chart, with every escape sequence taken out:
// what is left are the characters the terminal shows.
std::string ShownCharacters(const std::string& bytes) {
  std::string shown;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;
      while (i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) ++i;
      continue;  // the final letter
    }
    shown += bytes[i];
  }
  return shown;
}

TEST(TerminalPictureTest, NoByteOfATextReachesTheTerminalAsAControl) {
  // A category name from the data files with escape, bell, the 8-bit CSI and
  // a line feed in it: each shows as its PC character.
  const std::string name = "A\x1b[2J\x07" "B\x9b" "31m\x0a" "C";
  const Framebuffer frame = TextFrame({FrameText{80, 160, false, name, 14, 80, 16},
                                       FrameText{400, 400, true, name, 14, 80, 16}});
  for (const ColourDepth depth : {ColourDepth::k16, ColourDepth::k256, ColourDepth::kTrue}) {
    const std::string bytes = Encode(frame, {GraphicsKind::kSymbols, depth}, {80, 30, 10, 20});
    const std::string shown = ShownCharacters(bytes);
    for (const unsigned char byte : shown) EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << int{byte};
    // No C1 control either (U+0080 to U+009F is C2 80 to C2 9F in UTF-8).
    for (std::size_t i = 0; i + 1 < shown.size(); ++i)
      EXPECT_FALSE(static_cast<unsigned char>(shown[i]) == 0xC2 && static_cast<unsigned char>(shown[i + 1]) < 0xA0);
    const std::string glyphs = Cp437ToUtf8(name);
    EXPECT_NE(shown.find(glyphs), std::string::npos) << shown;
    EXPECT_NE(glyphs.find("\u2190[2J\u2022B\u00A231m\u25D9C"), std::string::npos);
  }
}

TEST(TerminalPictureTest, ColoursOfTheTerminalsDepthWithDarkOnesDark) {
  // The PC's dark green chart area, its grey text and a bright yellow.
  const struct {
    std::uint32_t colour;
    ColourDepth depth;
    const char* background;  // the SGR of the picture's background
  } cases[] = {
      {PaletteColour(2), ColourDepth::k16, "42"},        // dark green, not bright 102
      {PaletteColour(10), ColourDepth::k16, "102"},      // bright green
      {PaletteColour(1), ColourDepth::k16, "44"},        // dark blue
      {PaletteColour(6), ColourDepth::k16, "43"},        // brown
      {PaletteColour(7), ColourDepth::k16, "47"},        // light grey
      {PaletteColour(8), ColourDepth::k16, "100"},       // dark grey
      {PaletteColour(14), ColourDepth::k16, "103"},      // yellow
      {PaletteColour(2), ColourDepth::k256, "48;5;34"},  // 0,175,0 of the colour cube
      {PaletteColour(8), ColourDepth::k256, "48;5;240"}, // grey 88
      {PaletteColour(2), ColourDepth::kTrue, "48;2;0;170;0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.background);
    testing::HeadlessDisplay display;
    display.SetMode(12);
    Framebuffer frame = display.frame();
    for (std::uint32_t& pixel : frame.pixels) pixel = c.colour;
    const std::string bytes = Encode(frame, {GraphicsKind::kSymbols, c.depth}, {80, 25, 10, 20});
    EXPECT_NE(bytes.find(std::string(";") + c.background + "m"), std::string::npos) << bytes.substr(0, 40);
  }
}

TEST(TerminalPictureTest, TheChartDirectoryHintGoesWhereTheWindowHasRoom) {
  const Framebuffer frame = TextFrame({});
  const std::string hint = "For a sharp picture of each chart, set TALMERO_CHART_DIR to a directory.";
  // 80 x 25: the picture takes every row, no room; 80 x 32: the last row.
  EXPECT_EQ(ShownCharacters(Encode(frame, {GraphicsKind::kSymbols, ColourDepth::k256}, {80, 25, 10, 20}, true))
                .find(hint),
            std::string::npos);
  const TerminalScreen screen = ShowSymbols(frame, 80, 32, true);
  EXPECT_EQ(screen.Text(31, 4, static_cast<int>(hint.size())), hint);
  EXPECT_EQ(TerminalScreen::Rgb(screen.At(4, 31).fore), 0xAAAAAA);
  EXPECT_EQ(PlaceOf(GraphicsKind::kSymbols, {80, 32, 10, 20}), (PicturePlace{0, 1, 80, 30}));
  for (int col = 0; col < 80; ++col) EXPECT_EQ(Shown(screen.At(col, 30)), '.');
  // Not asked for: not there.
  EXPECT_EQ(ShowSymbols(frame, 80, 32, false).At(40, 31).ch, 0u);

  // A wide window: the picture is 133 of 200 columns, the hint in lines of
  // at most 32 at the bottom of the right margin.
  const TerminalScreen wide = ShowSymbols(frame, 200, 50, true);
  ASSERT_EQ(PlaceOf(GraphicsKind::kSymbols, {200, 50, 10, 20}), (PicturePlace{33, 0, 133, 50}));
  std::string words;
  for (int row = 0; row < 50; ++row) {
    std::string line;
    for (int col = 167; col < 200; ++col) line += wide.At(col, row).ch != 0 ? static_cast<char>(wide.At(col, row).ch) : ' ';
    const std::size_t end = line.find_last_not_of(' ');
    if (end == std::string::npos) continue;
    EXPECT_LE(end, 31u) << line;
    words += (words.empty() ? "" : " ") + line.substr(0, end + 1);
  }
  EXPECT_EQ(words, hint);
  // A margin narrower than TALMERO_CHART_DIR holds no hint.
  const TerminalScreen narrow = ShowSymbols(frame, 100, 25, true);
  for (int row = 0; row < 25; ++row)
    for (int col = 84; col < 100; ++col) EXPECT_EQ(narrow.At(col, row).ch, 0u) << row << " " << col;
}

}  // namespace
}  // namespace talmero
