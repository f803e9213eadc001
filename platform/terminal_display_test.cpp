#include "platform/terminal_display.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

#include "platform/cp437.h"
#include "platform/testing/headless_display.h"

namespace talmero {
namespace {

using Env = std::map<std::string, std::string>;

TEST(TerminalDisplayTest, WhichDisplayEachTerminalGets) {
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
    const GraphicsKind kind = ChooseGraphics(c.setting, c.colours > 0, c.environment);
    EXPECT_EQ(kind, c.kind);
    if (kind != GraphicsKind::kNone) {
      EXPECT_EQ(PlacePicture(kind, c.window.cols, c.window.rows, c.window.cell_width, c.window.cell_height), c.place);
    }
    EXPECT_EQ(ChooseColourDepth(c.colours, c.environment), c.depth);
    EXPECT_EQ(ChoosePassthrough(kind, c.environment), c.passthrough);
  }
}

TEST(TerminalDisplayTest, PicturesForTheTerminal) {
  testing::HeadlessDisplay display;
  display.SetMode(12);
  Framebuffer& frame = display.frame();
  for (int y = 100; y < 300; ++y)
    for (int x = 100; x < 400; ++x) frame.pixels[static_cast<std::size_t>(y * 640 + x)] = PaletteColour(14);

  // Symbols: a 4:3 picture on 80 x 25 cells of 10 x 20 pixels is 66 columns
  // wide, centred, every one of its 25 rows put in place.
  const std::string symbols = RenderForTerminal(frame, GraphicsKind::kSymbols, 80, 25, 10, 20, ColourDepth::k256);
  for (int row = 1; row <= 25; ++row)
    EXPECT_NE(symbols.find("\x1b[" + std::to_string(row) + ";8H"), std::string::npos) << row;
  EXPECT_EQ(symbols.find("\x1b[26;"), std::string::npos);
  EXPECT_EQ(symbols.substr(symbols.size() - 4), "\x1b[0m");

  // Pictures leave the last row free and start at the top row.
  const std::string sixel = RenderForTerminal(frame, GraphicsKind::kSixel, 80, 25, 10, 20, ColourDepth::k256);
  EXPECT_EQ(sixel.rfind("\x1b[1;", 0), 0u);
  EXPECT_NE(sixel.find("\x1bP"), std::string::npos);
  const std::string kitty = RenderForTerminal(frame, GraphicsKind::kKitty, 80, 25, 10, 20, ColourDepth::k256);
  EXPECT_NE(kitty.find("\x1b_G"), std::string::npos);
  const std::string iterm = RenderForTerminal(frame, GraphicsKind::kIterm, 80, 25, 10, 20, ColourDepth::k256);
  EXPECT_NE(iterm.find("1337;File="), std::string::npos);

  // Nothing to show in text mode or on no cells.
  EXPECT_TRUE(RenderForTerminal(Framebuffer{}, GraphicsKind::kSymbols, 80, 25, 10, 20, ColourDepth::k256).empty());
  EXPECT_TRUE(RenderForTerminal(frame, GraphicsKind::kSymbols, 0, 0, 10, 20, ColourDepth::k256).empty());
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
      EXPECT_LE(i - start, kScreenPiece);
    }
    i += 2;
  }
  return out;
}

TEST(TerminalDisplayTest, PictureSequencesWrappedForTheMultiplexer) {
  const std::string sixel = "\x1b[1;9H\x1bP0;1;0q#0!5~-\x1b\\\x1b[0m";
  const std::string kitty = "\x1b_Ga=T,f=32,m=1\x1b\\\x1b_Gm=0;AAAA\x1b\\";
  const std::string iterm = "\x1b]1337;File=inline=1:QUJD\x07";
  const struct {
    std::string bytes;
    Passthrough passthrough;
    std::string wrapped;
  } cases[] = {
      // Cursor moves and colours go to the multiplexer, the picture through it.
      {sixel, Passthrough::kTmux, "\x1b[1;9H\x1bPtmux;\x1b\x1bP0;1;0q#0!5~-\x1b\x1b\\\x1b\\\x1b[0m"},
      {kitty, Passthrough::kTmux,
       "\x1bPtmux;\x1b\x1b_Ga=T,f=32,m=1\x1b\x1b\\\x1b\\\x1bPtmux;\x1b\x1b_Gm=0;AAAA\x1b\x1b\\\x1b\\"},
      {iterm, Passthrough::kTmux, "\x1bPtmux;\x1b\x1b]1337;File=inline=1:QUJD\x07\x1b\\"},
      // screen: a piece ends at each ESC of the sequence.
      {sixel, Passthrough::kScreen,
       "\x1b[1;9H\x1bP\x1b\x1b\\\x1bPP0;1;0q#0!5~-\x1b\x1b\\\x1bP\\\x1b\\\x1b[0m"},
      {iterm, Passthrough::kScreen, "\x1bP\x1b\x1b\\\x1bP]1337;File=inline=1:QUJD\x07\x1b\\"},
      // Outside a multiplexer every byte as it is.
      {sixel, Passthrough::kNone, sixel},
      {kitty, Passthrough::kNone, kitty},
      {"text \x1b[2J", Passthrough::kTmux, "text \x1b[2J"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(WrapForMultiplexer(c.bytes, c.passthrough), c.wrapped);
  }
  // A long sequence goes to screen in pieces it takes, every byte of it.
  const std::string long_sixel = "\x1bPq" + std::string(2000, '~') + "-\x1b\\";
  const std::string pieces = WrapForMultiplexer(long_sixel, Passthrough::kScreen);
  EXPECT_EQ(Unwrap(pieces, Passthrough::kScreen), long_sixel);
  EXPECT_EQ(pieces.substr(0, 5), "\x1bP\x1b\x1b\\");
  EXPECT_EQ(pieces.substr(5, 2 + kScreenPiece + 2), "\x1bP" + ("Pq" + std::string(kScreenPiece - 2, '~')) + "\x1b\\");
}

TEST(TerminalDisplayTest, PicturesThroughTmuxAndScreen) {
  testing::HeadlessDisplay display;
  display.SetMode(12);
  Framebuffer& frame = display.frame();
  for (int y = 100; y < 300; ++y)
    for (int x = 100; x < 400; ++x) frame.pixels[static_cast<std::size_t>(y * 640 + x)] = PaletteColour(14);
  auto render = [&](GraphicsKind kind, Passthrough passthrough) {
    return RenderForTerminal(frame, kind, 80, 25, 10, 20, ColourDepth::k256, false, passthrough);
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
    EXPECT_EQ(Unwrap(KittyDelete(passthrough), passthrough), "\x1b_Ga=d,d=I," + kitty_image + ",q=2\x1b\\");
  }
  // Outside a multiplexer: kitty's own deletion, as before.
  EXPECT_EQ(KittyDelete(Passthrough::kNone), "\x1b_Ga=d\x1b\\");
}

// The screen's text characters, '.' where a cell shows a symbol.
std::string Dump(const SymbolScreen& screen) {
  std::string out;
  for (int r = 0; r < screen.rows; ++r) {
    for (int c = 0; c < screen.cols; ++c) out += screen.At(c, r).text ? Utf8(screen.At(c, r).ch) : std::string(".");
    out += "\n";
  }
  return out;
}

// A cell's text character as ASCII: '.' for none, '|' beyond ASCII.
char Shown(const SymbolCell& cell) {
  if (!cell.text) return '.';
  return cell.ch < 128 ? static_cast<char>(cell.ch) : '|';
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

// Texts at their places, moved or shortened to stay apart: the rows of
// the screen that hold text characters.
TEST(TerminalDisplayTest, TextsThatWouldCollideAreMovedOrShortenedTheLeast) {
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
    const SymbolScreen screen = DrawSymbols(TextFrame(c.texts), 80, 30, 10, 20);
    ASSERT_EQ(screen.picture, (PicturePlace{0, 0, 80, 30}));
    for (const auto& [row, expected] : c.rows) {
      std::string got;
      for (int col = 0; col < 20; ++col)
        got += Shown(screen.At(col, row));
      EXPECT_EQ(got, expected) << "row " << row << "\n" << Dump(screen);
    }
    if (c.rows.empty()) {
      std::string got;
      for (int col = 72; col < 80; ++col) got += Shown(screen.At(col, 4));
      EXPECT_EQ(got, "....EDGE");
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

TEST(TerminalDisplayTest, NoByteOfATextReachesTheTerminalAsAControl) {
  // A category name from the data files with escape, bell, the 8-bit CSI and
  // a line feed in it: each shows as its PC character.
  const std::string name = "A\x1b[2J\x07" "B\x9b" "31m\x0a" "C";
  const Framebuffer frame = TextFrame({FrameText{80, 160, false, name, 14, 80, 16},
                                       FrameText{400, 400, true, name, 14, 80, 16}});
  for (const ColourDepth depth : {ColourDepth::k16, ColourDepth::k256, ColourDepth::kTrue}) {
    const std::string bytes = RenderForTerminal(frame, GraphicsKind::kSymbols, 80, 30, 10, 20, depth);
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

TEST(TerminalDisplayTest, ColoursOfTheTerminalsDepthWithDarkOnesDark) {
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
    const std::string bytes = RenderForTerminal(frame, GraphicsKind::kSymbols, 80, 25, 10, 20, c.depth);
    EXPECT_NE(bytes.find(std::string(";") + c.background + "m"), std::string::npos) << bytes.substr(0, 40);
  }
}

TEST(TerminalDisplayTest, TheChartDirectoryHintGoesWhereTheWindowHasRoom) {
  const Framebuffer frame = TextFrame({});
  const std::string hint = kChartDirectoryHint;
  // 80 x 25: the picture takes every row, no room; 80 x 32: the last row.
  EXPECT_EQ(ShownCharacters(RenderForTerminal(frame, GraphicsKind::kSymbols, 80, 25, 10, 20, ColourDepth::k256,
                                              true)).find(hint), std::string::npos);
  const SymbolScreen screen = DrawSymbols(frame, 80, 32, 10, 20, true);
  std::string last;
  for (int col = 0; col < 80; ++col) last += screen.At(col, 31).set ? static_cast<char>(screen.At(col, 31).ch) : ' ';
  EXPECT_EQ(last.substr(4, hint.size()), hint);
  for (int col = 0; col < 80; ++col) EXPECT_FALSE(screen.At(col, 30).set && screen.At(col, 30).text);
  EXPECT_EQ(screen.picture, (PicturePlace{0, 1, 80, 30}));
  // Not asked for: not there.
  EXPECT_FALSE(DrawSymbols(frame, 80, 32, 10, 20, false).At(40, 31).set);

  // A wide window: the picture is 133 of 200 columns, the hint in lines of
  // at most 32 at the bottom of the right margin.
  const SymbolScreen wide = DrawSymbols(frame, 200, 50, 10, 20, true);
  ASSERT_EQ(wide.picture, (PicturePlace{33, 0, 133, 50}));
  std::string words;
  for (int row = 0; row < 50; ++row) {
    std::string line;
    for (int col = 167; col < 200; ++col)
      line += wide.At(col, row).set ? static_cast<char>(wide.At(col, row).ch) : ' ';
    const std::size_t end = line.find_last_not_of(' ');
    if (end == std::string::npos) continue;
    EXPECT_LE(end, 31u) << line;
    words += (words.empty() ? "" : " ") + line.substr(0, end + 1);
  }
  EXPECT_EQ(words, hint);
  // A margin narrower than TALMERO_CHART_DIR holds no hint.
  const SymbolScreen narrow = DrawSymbols(frame, 100, 25, 10, 20, true);
  for (int row = 0; row < 25; ++row)
    for (int col = 84; col < 100; ++col) EXPECT_FALSE(narrow.At(col, row).set) << row << " " << col;
}

}  // namespace
}  // namespace talmero
