#include "platform/terminal_display.h"

#include <gtest/gtest.h>

#include "platform/testing/headless_display.h"

namespace talmero {
namespace {

TEST(TerminalDisplayTest, WhichGraphicsTheTerminalGets) {
  using Env = std::map<std::string, std::string>;
  const struct {
    const char* setting;
    bool colour;
    Env environment;
    GraphicsKind kind;
  } cases[] = {
      {"auto", true, {{"TERM", "xterm-256color"}}, GraphicsKind::kSymbols},
      {"auto", true, {{"TERM", "xterm-kitty"}}, GraphicsKind::kKitty},
      {"auto", true, {{"TERM", "xterm-256color"}, {"KITTY_WINDOW_ID", "1"}}, GraphicsKind::kKitty},
      {"auto", true, {{"TERM", "xterm-256color"}, {"TERM_PROGRAM", "WezTerm"}}, GraphicsKind::kKitty},
      {"auto", true, {{"TERM", "xterm-256color"}, {"TERM_PROGRAM", "iTerm.app"}}, GraphicsKind::kIterm},
      {"auto", true, {{"TERM", "foot"}}, GraphicsKind::kSixel},
      {"auto", true, {{"TERM", "mlterm"}}, GraphicsKind::kSixel},
      // Inside a multiplexer pictures would not get through.
      {"auto", true, {{"TERM", "xterm-kitty"}, {"TMUX", "/tmp/tmux-0/default,1,0"}}, GraphicsKind::kSymbols},
      {"auto", true, {{"TERM", "screen-256color"}}, GraphicsKind::kSymbols},
      {"anything else", true, {{"TERM", "foot"}}, GraphicsKind::kSixel},
      {"sixel", true, {{"TERM", "xterm"}}, GraphicsKind::kSixel},
      {"kitty", true, {}, GraphicsKind::kKitty},
      {"iterm", true, {}, GraphicsKind::kIterm},
      {"symbols", true, {{"TERM", "xterm-kitty"}}, GraphicsKind::kSymbols},
      {"none", true, {{"TERM", "xterm-kitty"}}, GraphicsKind::kNone},
      {"sixel", false, {{"TERM", "foot"}}, GraphicsKind::kNone},  // no colour, no graphics
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChooseGraphics(c.setting, c.colour, c.environment), c.kind) << c.setting << " " << c.environment.size();
}

TEST(TerminalDisplayTest, PicturesForTheTerminal) {
  testing::HeadlessDisplay display;
  display.SetMode(12);
  Framebuffer& frame = display.frame();
  for (int y = 100; y < 300; ++y)
    for (int x = 100; x < 400; ++x) frame.pixels[static_cast<std::size_t>(y * 640 + x)] = PaletteColour(14);

  // Symbols: a 4:3 picture on 80 x 25 cells of 10 x 20 pixels is 66 columns
  // wide, centred, every one of its 25 rows put in place.
  const std::string symbols = RenderForTerminal(frame, GraphicsKind::kSymbols, 80, 25, 10, 20, 256);
  for (int row = 1; row <= 25; ++row)
    EXPECT_NE(symbols.find("\x1b[" + std::to_string(row) + ";8H"), std::string::npos) << row;
  EXPECT_EQ(symbols.find("\x1b[26;"), std::string::npos);
  EXPECT_EQ(symbols.substr(symbols.size() - 4), "\x1b[0m");

  // Pictures leave the last row free and start at the top row.
  const std::string sixel = RenderForTerminal(frame, GraphicsKind::kSixel, 80, 25, 10, 20, 256);
  EXPECT_EQ(sixel.rfind("\x1b[1;", 0), 0u);
  EXPECT_NE(sixel.find("\x1bP"), std::string::npos);
  const std::string kitty = RenderForTerminal(frame, GraphicsKind::kKitty, 80, 25, 10, 20, 256);
  EXPECT_NE(kitty.find("\x1b_G"), std::string::npos);
  const std::string iterm = RenderForTerminal(frame, GraphicsKind::kIterm, 80, 25, 10, 20, 256);
  EXPECT_NE(iterm.find("1337;File="), std::string::npos);

  // Nothing to show in text mode or on no cells.
  EXPECT_TRUE(RenderForTerminal(Framebuffer{}, GraphicsKind::kSymbols, 80, 25, 10, 20, 256).empty());
  EXPECT_TRUE(RenderForTerminal(frame, GraphicsKind::kSymbols, 0, 0, 10, 20, 256).empty());
}

}  // namespace
}  // namespace talmero
