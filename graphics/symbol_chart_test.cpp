// Charts drawn by the chart component, shown as symbol art: every text of
// the chart stands as characters near its place.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "graphics/chart.h"
#include "graphics/font.h"
#include "platform/cp437.h"
#include "platform/terminal_picture.h"
#include "platform/testing/headless_display.h"
#include "platform/testing/terminal_screen.h"

namespace talmero {
namespace {

using testing::TerminalScreen;

// The text of a screen's row, or of a column read downwards, as UTF-8.
std::string Line(const TerminalScreen& screen, int index, bool column) {
  std::string line;
  // A column is as long as the screen has rows, so index is the column and i runs down it; for a
  // row the two swap.
  const int n = column ? screen.rows() : screen.cols();
  for (int i = 0; i < n; ++i) {
    const char32_t ch = column ? screen.At(index, i).ch : screen.At(i, index).ch;
    // An unwritten cell still yields one character, U+0001, so that characters in the line keep
    // counting cells; it also keeps a gap from matching a space inside a searched text.
    line += Utf8(ch == 0 ? U'\x01' : ch);
  }
  return line;
}

std::string Dump(const TerminalScreen& screen) {
  std::string out;
  for (int r = 0; r < screen.rows(); ++r) out += Line(screen, r, false) + "\n";
  return out;
}

// The cells of the window written to.
struct Place {
  int left, top, cols, rows;
};
// The smallest rectangle holding the written cells: columns 5 to 74 give left 5 and cols 70. On a
// screen without any, the starting values remain and the sizes come out negative or zero: 80
// columns give cols = -1 - 80 + 1 = -80.
Place PictureOn(const TerminalScreen& screen) {
  int left = screen.cols(), top = screen.rows(), right = -1, bottom = -1;
  for (int r = 0; r < screen.rows(); ++r)
    for (int c = 0; c < screen.cols(); ++c)
      if (screen.At(c, r).ch != 0) {
        left = std::min(left, c);
        right = std::max(right, c);
        top = std::min(top, r);
        bottom = std::max(bottom, r);
      }
  return {left, top, right - left + 1, bottom - top + 1};
}

class SymbolChartTest : public ::testing::Test {
 protected:
  SymbolChartTest() : chart(display, fonts) {}
  // The texts and backgrounds are set after the reset so that it cannot overwrite them. Each
  // drawing calls this first, because the five charts of the test share one chart and one settings
  // object.
  void Start(int kind, int style) {
    chart.SetChartMode(12);
    ChartComponent::ResetChartSettings(settings, kind, style);
    settings.main_title.text = "Takings of the year";
    settings.sub_title.text = "Total 12345.67";
    settings.chart_area.background = 2;
    settings.plot_area.background = 0;
    settings.vertical_axis.title.text = "Pounds";
  }
  // Members are constructed in the order of declaration, and chart is built from display and
  // fonts, so both must stand before it.
  testing::HeadlessDisplay display;
  FontSet fonts;
  ChartComponent chart;
  ChartSettings settings;
};

// Every text of the frame stands as characters on the screen, whole, in its
// colour, on the row (or column) of its middle and within a few cells of
// its place along it.
void ExpectTextsReadable(const Framebuffer& frame, const TerminalScreen& screen, const Place& p) {
  for (const FrameText& t : frame.texts) {
    const std::size_t first = t.text.find_first_not_of(' ');
    // A text of blanks alone has nothing to look for on the screen.
    if (first == std::string::npos) continue;
    const std::string text = t.text.substr(first, t.text.find_last_not_of(' ') - first + 1);
    // The middle of the text in cells of the window.
    const double mx = p.left + (t.up ? t.x + t.height / 2 : t.x + t.width / 2) * p.cols / frame.width;
    // A text reading upwards starts at its bottom, so its middle lies half its width above t.y.
    // With t.y 300, width 120, a frame 480 high and a picture of 24 rows from row 1, that is 1 +
    // 240 * 24 / 480 = row 13.
    const double my = p.top + (t.up ? t.y - t.width / 2 : t.y + t.height / 2) * p.rows / frame.height;
    const int across = static_cast<int>(t.up ? mx : my);
    const double along = t.up ? my : mx;
    // The nearest line it stands on, and where along it.
    int found_line = -1;
    double found_along = 0;
    // The expected line is tried first, then those one and two away. A text found two lines off
    // still fails the check below, but with its distance reported instead of as missing.
    for (int d = 0; d <= 2 && found_line < 0; ++d)
      for (const int line : {across - d, across + d}) {
        // Lines off the screen are skipped before they are read, and once a line has matched the
        // remaining candidates are passed over.
        if (line < 0 || line >= (t.up ? screen.cols() : screen.rows()) || found_line >= 0) continue;
        const std::string cells = Line(screen, line, t.up);
        const std::size_t at = cells.find(Cp437ToUtf8(text));
        if (at == std::string::npos) continue;
        // Cells before it: count code points.
        int index = 0;
        // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so a three-byte box
        // character adds one, as it takes one cell.
        for (std::size_t i = 0; i < at; ++i) index += (static_cast<unsigned char>(cells[i]) & 0xC0) != 0x80;
        found_line = line;
        // The text is in code page 437, one byte to a character, so its size is its length in
        // cells: six characters from cell 10 have their middle at 13.
        found_along = index + static_cast<double>(text.size()) / 2;
        // At takes the column first; for an upright text the line is the column and index the row.
        const testing::ShownCell& cell = t.up ? screen.At(line, index) : screen.At(index, line);
        EXPECT_EQ(TerminalScreen::Rgb(cell.fore), frame.Colour(t.colour) & 0xFFFFFF) << text;
        EXPECT_NE(cell.back, cell.fore) << text;
      }
    // A failed assertion leaves this function only: the remaining texts go unchecked, while the
    // caller goes on to its next window size.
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
  // The drawings are kept as functions so that each runs inside the loop, when the frame it leaves
  // is about to be checked.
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
    // Without this a frame that recorded no texts would pass, as the check loops over them.
    ASSERT_FALSE(frame.texts.empty());
    for (const auto& [cols, rows] : std::vector<std::pair<int, int>>{{80, 25}, {160, 50}}) {
      TerminalPicture picture({GraphicsKind::kSymbols, ColourDepth::kTrue});
      TerminalScreen screen(cols, rows);
      screen.Feed(picture.Encode(frame, {cols, rows, 10, 20}, false));
      // Where the picture is: the cells the frame without its texts covers.
      Framebuffer bare = frame;
      // The texts are removed from a copy, since the full frame is still needed for the
      // comparison. Their characters could otherwise widen the rectangle that positions are scaled
      // to.
      bare.texts.clear();
      TerminalScreen picture_only(cols, rows);
      // The window size must equal that of the first encoding, because the rectangle found here is
      // applied to the other screen.
      picture_only.Feed(picture.Encode(bare, {cols, rows, 10, 20}, false));
      ExpectTextsReadable(frame, screen, PictureOn(picture_only));
    }
  }
}


}  // namespace
}  // namespace talmero
