#include "platform/terminal_display.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

#include "platform/chart.h"
#include "platform/cp437.h"
#include "platform/font.h"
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
      // pass them on: symbols, unless the user names the kind.
      {"auto", 256, {{"TERM", "xterm-kitty"}, {"TMUX", "/tmp/tmux-0/default,1,0"}}, kPlain, GraphicsKind::kSymbols,
       {7, 0, 66, 25}, ColourDepth::k256},
      {"auto", 256, {{"TERM", "tmux-256color"}, {"TMUX", "/tmp/tmux-0/default,1,0"}, {"COLORTERM", "truecolor"}},
       kPlain, GraphicsKind::kSymbols, {7, 0, 66, 25}, ColourDepth::kTrue},
      {"sixel", 256, {{"TERM", "tmux-256color"}, {"TMUX", "/tmp/tmux-0/default,1,0"}}, kPlain, GraphicsKind::kSixel,
       {8, 0, 64, 24}, ColourDepth::k256},
      {"kitty", 256, {{"TERM", "tmux-256color"}, {"TMUX", "/tmp/tmux-0/default,1,0"}}, kPlain, GraphicsKind::kKitty,
       {8, 0, 64, 24}, ColourDepth::k256},
      {"auto", 256, {{"TERM", "screen-256color"}}, kPlain, GraphicsKind::kSymbols, {7, 0, 66, 25},
       ColourDepth::k256},
      {"auto", 8, {{"TERM", "screen"}, {"STY", "1234.pts-0.host"}}, kPlain, GraphicsKind::kSymbols, {7, 0, 66, 25},
       ColourDepth::k16},
      {"auto", 256, {{"TERM", "foot"}, {"STY", "1234.pts-0.host"}}, kPlain, GraphicsKind::kSymbols, {7, 0, 66, 25},
       ColourDepth::k256},
      {"sixel", 256, {{"TERM", "screen-256color"}, {"STY", "1234.pts-0.host"}}, kPlain, GraphicsKind::kSixel,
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

// The text of a screen's row, or of a column read downwards, as UTF-8.
std::string Line(const SymbolScreen& screen, int index, bool column) {
  std::string line;
  const int n = column ? screen.rows : screen.cols;
  for (int i = 0; i < n; ++i) {
    const SymbolCell& cell = column ? screen.At(index, i) : screen.At(i, index);
    line += Utf8(cell.text ? cell.ch : U'\x01');
  }
  return line;
}

std::string Dump(const SymbolScreen& screen) {
  std::string out;
  for (int r = 0; r < screen.rows; ++r) {
    for (int c = 0; c < screen.cols; ++c) out += screen.At(c, r).text ? Utf8(screen.At(c, r).ch) : std::string(".");
    out += "\n";
  }
  return out;
}

class SymbolChartTest : public ::testing::Test {
 protected:
  SymbolChartTest() : chart(display, fonts) {}
  void Start(int kind, int style) {
    chart.SetChartMode(12);
    ChartComponent::ResetChartSettings(settings, kind, style);
    settings.main_title.text = "Takings of the year";
    settings.sub_title.text = "Total 12345.67";
    settings.chart_area.background = 2;
    settings.plot_area.background = 0;
    settings.vertical_axis.title.text = "Pounds";
  }
  testing::HeadlessDisplay display;
  FontSet fonts;
  ChartComponent chart;
  ChartSettings settings;
};

// Every text of the frame stands as characters on the screen, whole, in its
// colour, on the row (or column) of its middle and within a few cells of
// its place along it.
void ExpectTextsReadable(const Framebuffer& frame, const SymbolScreen& screen) {
  const PicturePlace& p = screen.picture;
  for (const FrameText& t : frame.texts) {
    const std::size_t first = t.text.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    const std::string text = t.text.substr(first, t.text.find_last_not_of(' ') - first + 1);
    // The middle of the text in cells of the window.
    const double mx = p.left + (t.up ? t.x + t.height / 2 : t.x + t.width / 2) * p.cols / frame.width;
    const double my = p.top + (t.up ? t.y - t.width / 2 : t.y + t.height / 2) * p.rows / frame.height;
    const int across = static_cast<int>(t.up ? mx : my);
    const double along = t.up ? my : mx;
    // The nearest line it stands on, and where along it.
    int found_line = -1;
    double found_along = 0;
    for (int d = 0; d <= 2 && found_line < 0; ++d)
      for (const int line : {across - d, across + d}) {
        if (line < 0 || line >= (t.up ? screen.cols : screen.rows) || found_line >= 0) continue;
        const std::string cells = Line(screen, line, t.up);
        const std::size_t at = cells.find(Cp437ToUtf8(text));
        if (at == std::string::npos) continue;
        // Cells before it: count code points.
        int index = 0;
        for (std::size_t i = 0; i < at; ++i) index += (static_cast<unsigned char>(cells[i]) & 0xC0) != 0x80;
        found_line = line;
        found_along = index + static_cast<double>(text.size()) / 2;
        const SymbolCell& cell = t.up ? screen.At(line, index) : screen.At(index, line);
        EXPECT_EQ(cell.fore, frame.Colour(t.colour) & 0xFFFFFF) << text;
        EXPECT_NE(cell.back, cell.fore) << text;
      }
    ASSERT_GE(found_line, 0) << "'" << text << "' near " << mx << "," << my << "\n" << Dump(screen);
    EXPECT_LE(std::abs(found_line - across), 1) << text << "\n" << Dump(screen);
    EXPECT_LE(std::fabs(found_along - along), 3) << text << "\n" << Dump(screen);
  }
}

TEST_F(SymbolChartTest, EveryChartKindShowsItsTextsAsCharacters) {
  const std::vector<std::string> months = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                           "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  const std::vector<float> takings = {1200, 800, 1500, 400, 950, 1100, 1300, 700, 600, 1000, 1250, 900};
  const std::vector<std::string> names = {"Rent", "Wages", "Stock", "Light and heat"};
  const std::vector<float> table = {300, 200, 100, 50, 280, 220, 90, 60, 310, 180, 120, 40};
  const std::vector<std::int16_t> explode = {0, 1, 0, 0};
  const struct {
    const char* name;
    std::function<void()> draw;
  } charts[] = {
      {"columns",
       [&] {
         Start(kVerticalBarChart, kSideBySide);
         chart.PlotSeries(settings, months, takings, 12);
       }},
      {"bars",
       [&] {
         Start(kHorizontalBarChart, kSideBySide);
         chart.PlotSeries(settings, months, takings, 12);
       }},
      {"stacked",
       [&] {
         Start(kVerticalBarChart, kStacked);
         settings.legend.position = kLegendBeside;
         chart.PlotSeriesSet(settings, std::vector<std::string>(months.begin(), months.begin() + 3),
                               SeriesTable{table, 4}, 3, 1, 4, names);
         chart.PlaceText(20, 440, "INCOME", 2, 14);
         chart.PlaceTextUp(600, 300, "EXPENDITURE", 2, 12);
       }},
      {"pie",
       [&] {
         Start(kPieChart, kPercentages);
         settings.legend.position = kLegendBeside;
         chart.PlotPie(settings, names, std::vector<float>{300, 200, 100, 50}, explode, 4);
       }},
      {"lines",
       [&] {
         Start(kLineChart, kLinesAndPoints);
         chart.PlotSeries(settings, months, takings, 12);
       }},
  };
  for (const auto& c : charts) {
    SCOPED_TRACE(c.name);
    c.draw();
    const Framebuffer& frame = display.frame();
    ASSERT_FALSE(frame.texts.empty());
    for (const auto& [cols, rows] : std::vector<std::pair<int, int>>{{80, 25}, {160, 50}})
      ExpectTextsReadable(frame, DrawSymbols(frame, cols, rows, 10, 20));
  }
}

}  // namespace
}  // namespace talmero
