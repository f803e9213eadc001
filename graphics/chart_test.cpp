#include "graphics/chart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

#include "graphics/chart_painter.h"
#include "platform/error.h"
#include "platform/testing/headless_display.h"

namespace talmero {
namespace {

using testing::HeadlessDisplay;

class ChartTest : public ::testing::Test {
 protected:
  ChartTest() : chart(display, fonts) {}
  const Drawing& Plot(int kind, const std::vector<std::string>& labels, const std::vector<float>& values) {
    chart.SetChartMode(12);
    ChartComponent::ResetChartSettings(settings, kind, kSideBySide);
    settings.main_title.text = "A title";
    chart.PlotSeries(settings, labels, values, static_cast<int>(values.size()));
    return chart.drawing();
  }
  HeadlessDisplay display;
  FontSet fonts;
  ChartComponent chart;
  ChartSettings settings;
};

std::vector<std::string> Names(int n, const std::string& stem) {
  std::vector<std::string> names;
  for (int i = 1; i <= n; ++i) names.push_back(stem + std::to_string(i));
  return names;
}

// No two texts share a pixel, and every one lies on the screen.
void ExpectTextsApartAndOnScreen(const Drawing& drawing, const Rect& screen) {
  for (std::size_t i = 0; i < drawing.texts.size(); ++i) {
    const DrawnText& a = drawing.texts[i];
    EXPECT_TRUE(a.ink.Inside(screen)) << a.text;
    for (std::size_t j = i + 1; j < drawing.texts.size(); ++j)
      EXPECT_FALSE(a.ink.Overlaps(drawing.texts[j].ink)) << a.text << " / " << drawing.texts[j].text;
  }
}

TEST_F(ChartTest, ResetGivesEveryDefaultWithTheKindAndStyle) {
  settings.main_title.text = "old";
  settings.plot_area = ChartRegion{1, 2, 3, 4, 9, true, 1, 2};
  settings.vertical_axis.grid = true;
  settings.legend.position = kLegendBeside;
  ChartComponent::ResetChartSettings(settings, kPieChart, kPercentages);
  EXPECT_EQ(settings.kind, kPieChart);
  EXPECT_EQ(settings.style, kPercentages);
  EXPECT_EQ(settings.main_title.text, "");
  EXPECT_TRUE(settings.plot_area.automatic());
  EXPECT_FALSE(settings.vertical_axis.grid);
  EXPECT_EQ(settings.legend.position, kLegendRight);
  EXPECT_TRUE(settings.horizontal_axis.auto_scale);
}

TEST_F(ChartTest, ColumnsStandOnTheZeroLineScaledToTheData) {
  const Drawing& d = Plot(kVerticalBarChart, {"A", "B", "C", "D"}, {100, -50.25f, 0, 400});
  ASSERT_EQ(d.bars.size(), 4u);
  const DrawnBar &a = d.bars[0], &b = d.bars[1], &c = d.bars[2], &e = d.bars[3];
  // Side by side, left to right, inside the plot area.
  EXPECT_LT(a.rect.right, b.rect.left);
  EXPECT_LT(b.rect.right, e.rect.left);
  for (const DrawnBar& bar : d.bars) EXPECT_TRUE(bar.rect.empty() || bar.rect.Inside(d.plot_area)) << bar.category;
  EXPECT_EQ(b.value, -50.25f);
  EXPECT_TRUE(c.rect.empty());
  // Positive bars rise from the zero line, negative ones hang from it.
  EXPECT_EQ(a.rect.bottom, e.rect.bottom);
  EXPECT_EQ(b.rect.top + 1, a.rect.bottom);
  EXPECT_NEAR(e.rect.height() / a.rect.height(), 4.0, 0.05);
  EXPECT_NEAR(b.rect.height() / a.rect.height(), 0.5025, 0.03);

  // Ticks: round steps covering the data, zero included.
  ASSERT_GE(d.ticks.size(), 3u);
  EXPECT_LE(d.ticks.front(), -50.25);
  EXPECT_GE(d.ticks.back(), 400);
  EXPECT_NE(std::find(d.ticks.begin(), d.ticks.end(), 0.0), d.ticks.end());
  const double step = d.ticks[1] - d.ticks[0];
  const double mantissa = step / std::pow(10.0, std::floor(std::log10(step)));
  EXPECT_TRUE(mantissa == 1 || mantissa == 2 || mantissa == 2.5 || mantissa == 5) << step;
  std::vector<std::string> tick_texts;
  for (const DrawnText* t : d.TextsOf(TextRole::kTick)) tick_texts.push_back(t->text);
  EXPECT_NE(std::find(tick_texts.begin(), tick_texts.end(), "-" + std::to_string(static_cast<int>(-d.ticks[0]))),
            tick_texts.end());

  // The plot area used is reported in the settings.
  EXPECT_EQ(settings.plot_area.left, static_cast<int>(d.plot_area.left));
  EXPECT_EQ(settings.plot_area.top, static_cast<int>(d.plot_area.top));
  EXPECT_EQ(settings.plot_area.right, static_cast<int>(d.plot_area.right) - 1);
  EXPECT_EQ(settings.plot_area.bottom, static_cast<int>(d.plot_area.bottom) - 1);
  ASSERT_NE(d.FindText("A title"), nullptr);
  EXPECT_EQ(d.FindText("A title")->role, TextRole::kMainTitle);
  ExpectTextsApartAndOnScreen(d, Rect{0, 0, 640, 480});
}

TEST_F(ChartTest, HorizontalBarsRunFromTheTopAndAlongTheValueAxis) {
  const Drawing& d = Plot(kHorizontalBarChart, {"First", "Second", "Third"}, {300, -100, 200});
  ASSERT_EQ(d.bars.size(), 3u);
  EXPECT_LT(d.bars[0].rect.bottom, d.bars[1].rect.top);
  EXPECT_LT(d.bars[1].rect.bottom, d.bars[2].rect.top);
  EXPECT_EQ(d.bars[0].rect.left, d.bars[2].rect.left);  // both start at zero
  EXPECT_EQ(d.bars[1].rect.right - 1, d.bars[0].rect.left);
  EXPECT_NEAR(d.bars[0].rect.width() / d.bars[2].rect.width(), 1.5, 0.03);
  // Each name right-aligned left of the plot, level with its bar.
  const DrawnText* second = d.FindText("Second");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->role, TextRole::kCategory);
  EXPECT_LT(second->ink.right, d.plot_area.left);
  EXPECT_LT(second->ink.top, d.bars[1].rect.bottom);
  EXPECT_GT(second->ink.bottom, d.bars[1].rect.top);
}

TEST_F(ChartTest, LinePointsStandOverTheirCategories) {
  const Drawing& d = Plot(kLineChart, Names(4, "M"), {10, 40, -20, 0});
  ASSERT_EQ(d.bars.size(), 4u);
  for (std::size_t i = 1; i < 4; ++i) EXPECT_GT(d.bars[i].rect.left, d.bars[i - 1].rect.right);
  EXPECT_LT(d.bars[1].rect.top, d.bars[0].rect.top);   // 40 above 10
  EXPECT_GT(d.bars[2].rect.top, d.bars[3].rect.top);   // -20 below 0
  for (const DrawnBar& mark : d.bars) {
    const Rect centre{mark.rect.left + 2, mark.rect.top + 2, mark.rect.left + 3, mark.rect.top + 3};
    EXPECT_TRUE(centre.Inside(d.plot_area)) << mark.category;
  }
  const Framebuffer& frame = display.frame();
  // A line joins the first two points.
  const int x = static_cast<int>((d.bars[0].rect.right + d.bars[1].rect.left) / 2);
  int on_line = 0;
  for (int y = static_cast<int>(d.plot_area.top); y < static_cast<int>(d.plot_area.bottom); ++y)
    on_line += frame.At(x, y) == frame.Colour(14);
  EXPECT_GE(on_line, 1);
}

TEST_F(ChartTest, ThirtyNamesOfTwentyCharactersStayLegible) {
  for (int kind : {kVerticalBarChart, kHorizontalBarChart}) {
    std::vector<std::string> names;
    for (int i = 1; i <= 30; ++i) names.push_back("Category name no." + std::to_string(100 + i));  // 20 characters
    std::vector<float> values;
    for (int i = 1; i <= 30; ++i) values.push_back(static_cast<float>((i % 7 - 3) * 1000));
    const Drawing& d = Plot(kind, names, values);
    const auto categories = d.TextsOf(TextRole::kCategory);
    ASSERT_EQ(categories.size(), 30u) << kind;
    for (int i = 0; i < 30; ++i) EXPECT_EQ(categories[static_cast<std::size_t>(i)]->text, names[static_cast<std::size_t>(i)]);
    // Names in the smallest font at least, never cut, apart from each other
    // and from every other text, on the screen.
    ExpectTextsApartAndOnScreen(d, Rect{0, 0, 640, 480});
    for (const DrawnText* t : categories) {
      EXPECT_FALSE(t->ink.Overlaps(d.plot_area)) << t->text;
      EXPECT_GE(std::min(t->ink.width(), t->ink.height()), 7) << t->text;
    }
    // Names wider than any room there is lose their ends, and stay on the
    // chart.
    const Drawing& wide = Plot(kind, std::vector<std::string>(30, std::string(20, 'W')), values);
    const auto cut = wide.TextsOf(TextRole::kCategory);
    ASSERT_EQ(cut.size(), 30u);
    EXPECT_LT(cut[0]->text.size(), 20u);
    EXPECT_GE(cut[0]->text.size(), 12u);
    ExpectTextsApartAndOnScreen(wide, Rect{0, 0, 640, 480});
  }
}

TEST_F(ChartTest, TextsArePlacedAndRecorded) {
  chart.SetChartMode(12);
  chart.PlaceText(75, 44, "Total = \x9c 70", 2, 12);
  chart.PlaceTextUp(171, 400, std::string(10, '_'), 2, 8);
  const Drawing& d = chart.drawing();
  ASSERT_EQ(d.texts.size(), 2u);
  const DrawnText& across = d.texts[0];
  EXPECT_EQ(across.role, TextRole::kLabel);
  EXPECT_EQ(across.x, 75);
  EXPECT_EQ(across.y, 44);
  EXPECT_EQ(across.font, 2);
  EXPECT_EQ(across.colour, 12);
  EXPECT_FALSE(across.up);
  EXPECT_GE(across.ink.left, 75);
  EXPECT_GE(across.ink.top, 44);
  EXPECT_GT(across.ink.width(), across.ink.height());
  // Reading upwards from x, y: a tall, narrow run of pixels above y.
  const DrawnText& up = d.texts[1];
  EXPECT_TRUE(up.up);
  EXPECT_LE(up.ink.bottom, 400);
  EXPECT_GE(up.ink.left, 171);
  EXPECT_GT(up.ink.height(), 5 * up.ink.width());
  // The pixels are there, in the colour asked for.
  const Framebuffer& frame = display.frame();
  int red = 0;
  for (int y = 44; y < 64; ++y)
    for (int x = 75; x < 200; ++x) red += frame.At(x, y) == PaletteColour(12);
  EXPECT_GT(red, 50);

  // Nothing is drawn on the text screen.
  chart.SetChartMode(0);
  chart.PlaceText(10, 10, "lost", 2, 12);
  EXPECT_TRUE(chart.drawing().texts.empty());
}

TEST_F(ChartTest, PcCharacterSetAndFallbackSizes) {
  // Code 156 is the pound sign in the PC character set; in the Windows
  // mapping it is code 163.
  fonts.SetTextMapping(kMapPcCharacters);
  for (int font : {2, 4}) {
    const TextBox pc = fonts.Measure(font, "\x9c");
    fonts.SetTextMapping(kMapWindowsAnsi);
    const TextBox ansi = fonts.Measure(font, "\xa3");
    fonts.SetTextMapping(kMapPcCharacters);
    EXPECT_FALSE(pc.ink.empty()) << font;
    EXPECT_EQ(pc.ink, ansi.ink) << font;
    EXPECT_EQ(pc.width, ansi.width) << font;
  }
  EXPECT_EQ(fonts.LoadFontSet("n1/n2/n3/n4/n5/n6"), 6);
  double last = 0;
  for (int font = 1; font <= 6; ++font) {
    const TextBox box = fonts.Measure(font, "Total");
    EXPECT_GT(box.height, last) << font;
    last = box.height;
  }
  EXPECT_EQ(fonts.Measure(0, "x").height, fonts.Measure(1, "x").height);
  EXPECT_EQ(fonts.Measure(9, "x").height, fonts.Measure(6, "x").height);
}

TEST_F(ChartTest, PixelsHoldOnlyTheColoursOfTheMode) {
  for (int mode : {12, 11, 1}) {
    chart.SetChartMode(mode);
    ChartComponent::ResetChartSettings(settings, kVerticalBarChart, kSideBySide);
    settings.main_title = ChartTitle{"Colours", 12, 4, kJustifyCentre};
    settings.chart_area.background = 2;
    settings.plot_area.background = 9;
    settings.vertical_axis.grid = true;
    chart.PlotSeries(settings, Names(5, "Name "), std::vector<float>{1, -2, 3, 4, 5}, 5);
    chart.PlaceText(20, 20, "Total = \x9c 15", 2, 12);
    const Framebuffer& frame = display.frame();
    std::set<std::uint32_t> allowed;
    for (int c = 0; c < 16; ++c) allowed.insert(frame.Colour(c));
    std::set<std::uint32_t> seen(frame.pixels.begin(), frame.pixels.end());
    for (std::uint32_t pixel : seen) EXPECT_TRUE(allowed.count(pixel)) << mode << " " << std::hex << pixel;
    EXPECT_GE(seen.size(), mode == 11 ? 2u : 3u) << mode;
  }
}

TEST_F(ChartTest, AwkwardData) {
  const struct {
    const char* name;
    std::vector<float> values;
  } cases[] = {
      {"all zero", {0, 0, 0}},
      {"one tiny value", {0.001f, 0, 0}},
      {"all negative", {-5, -10, -1}},
      {"huge values", {3.0e9f, 1.5e9f, 0}},
      {"not numbers", {std::nanf(""), INFINITY, 2}},
  };
  for (const auto& c : cases) {
    const Drawing& d = Plot(kVerticalBarChart, Names(3, "N"), c.values);
    EXPECT_EQ(d.bars.size(), 3u) << c.name;
    EXPECT_GE(d.ticks.size(), 2u) << c.name;
    for (const DrawnBar& bar : d.bars)
      EXPECT_TRUE(bar.rect.empty() || bar.rect.Inside(d.plot_area)) << c.name << " " << bar.category;
    ExpectTextsApartAndOnScreen(d, Rect{0, 0, 640, 480});
  }
  // Numbers too long for the axis are written in thousands or millions,
  // with the scale shown.
  const Drawing& d = Plot(kHorizontalBarChart, Names(3, "N"), {3.0e9f, 1.5e9f, 0});
  ASSERT_EQ(d.TextsOf(TextRole::kScaleTitle).size(), 1u);
  for (const DrawnText* t : d.TextsOf(TextRole::kTick)) EXPECT_LE(t->text.size(), 7u) << t->text;
  // No values at all.
  const Drawing& empty = Plot(kVerticalBarChart, {}, {});
  EXPECT_TRUE(empty.bars.empty());
  // A count beyond the data plots what there is.
  chart.PlotSeries(settings, Names(2, "N"), std::vector<float>{1, 2}, 30);
  EXPECT_EQ(chart.drawing().bars.size(), 2u);
}

// Several series: a table of categories by series.
class SeriesSetTest : public ChartTest {
 protected:
  const Drawing& PlotSet(int kind, int style, const std::vector<std::vector<float>>& rows, int first, int last,
                         const std::vector<std::string>& series_names) {
    chart.SetChartMode(12);
    ChartComponent::ResetChartSettings(settings, kind, style);
    settings.main_title.text = "Several series";
    settings.plot_area.background = 9;
    settings.chart_area.background = 2;
    settings.vertical_axis.title.text = "Pounds";
    settings.legend.position = kLegendBeside;
    table.clear();
    series = rows.empty() ? 0 : static_cast<int>(rows[0].size());
    for (const auto& row : rows) table.insert(table.end(), row.begin(), row.end());
    chart.PlotSeriesSet(settings, Names(static_cast<int>(rows.size()), "Month "), SeriesTable{table, series},
                        static_cast<int>(rows.size()), first, last, series_names);
    return chart.drawing();
  }
  // The bars of one category, in series order.
  static std::vector<const DrawnBar*> Stack(const Drawing& d, int category) {
    std::vector<const DrawnBar*> found;
    for (const DrawnBar& bar : d.bars)
      if (bar.category == category) found.push_back(&bar);
    return found;
  }
  std::vector<float> table;
  int series = 0;
};

TEST_F(SeriesSetTest, StacksGrowFromTheAxisInTheirOwnDirections) {
  // Month 1: +500 and +100 up, -120 and -30 down; month 2 only negative.
  const std::vector<std::vector<float>> rows = {{500, -120, 0, -30, 100}, {0, -40, 0, 0, 0}, {250, 0, 250, 0, 0}};
  for (int kind : {kVerticalBarChart, kHorizontalBarChart}) {
    SCOPED_TRACE(kind);
    const Drawing& d = PlotSet(kind, kStacked, rows, 1, 5, Names(5, "Series "));
    ASSERT_EQ(d.bars.size(), 15u);
    const auto month = Stack(d, 1);
    ASSERT_EQ(month.size(), 5u);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(month[static_cast<std::size_t>(k)]->series, k + 1);
    EXPECT_EQ(month[0]->value, 500);
    EXPECT_EQ(month[1]->value, -120);
    EXPECT_TRUE(month[2]->rect.empty());
    const bool vertical = kind == kVerticalBarChart;
    // Along the value axis: where a segment starts (at the axis side) and
    // where it ends (away from it).
    auto from = [&](const DrawnBar* b, bool positive) {
      return vertical ? (positive ? b->rect.bottom : b->rect.top) : (positive ? b->rect.left : b->rect.right);
    };
    auto to = [&](const DrawnBar* b, bool positive) {
      return vertical ? (positive ? b->rect.top : b->rect.bottom) : (positive ? b->rect.right : b->rect.left);
    };
    auto length = [&](const DrawnBar* b) { return vertical ? b->rect.height() : b->rect.width(); };
    // Each segment starts where the one before it in its direction ended.
    EXPECT_EQ(from(month[4], true), to(month[0], true));
    EXPECT_EQ(from(month[3], false), to(month[1], false));
    // The positive stack and the negative one meet at the axis.
    EXPECT_EQ(from(month[0], true), from(month[1], false));
    if (vertical) {
      EXPECT_LT(month[0]->rect.top, month[1]->rect.top);
    } else {
      EXPECT_GT(month[0]->rect.right, month[1]->rect.right);
    }
    EXPECT_NEAR(length(month[0]) / length(month[4]), 5.0, 0.3);
    EXPECT_NEAR(length(month[1]) / length(month[3]), 4.0, 0.3);
    EXPECT_NEAR(length(month[0]) / length(month[1]), 500.0 / 120, 0.15);
    // A stack of only negative values hangs from the same axis.
    const auto second = Stack(d, 2);
    EXPECT_EQ(from(second[1], false), from(month[1], false));
    // Equal values make equal segments; every segment in the plot area.
    const auto third = Stack(d, 3);
    EXPECT_NEAR(length(third[0]), length(third[2]), 1);
    for (const DrawnBar& bar : d.bars) EXPECT_TRUE(bar.rect.empty() || bar.rect.Inside(d.plot_area));
    // The scale covers the sums, not only the values.
    EXPECT_GE(d.ticks.back(), 600);
    EXPECT_LE(d.ticks.front(), -150);
    ExpectTextsApartAndOnScreen(d, Rect{0, 0, 640, 480});
  }
}

TEST_F(SeriesSetTest, ThirtySeriesNamedInFullBesideReadableBars) {
  std::vector<std::string> names;
  for (int i = 1; i <= 30; ++i) names.push_back("Category name no." + std::to_string(100 + i));  // 20 characters
  std::vector<std::vector<float>> rows;
  for (int month = 0; month < 12; ++month) {
    std::vector<float> row;
    for (int k = 1; k <= 30; ++k) row.push_back(static_cast<float>(k <= 6 ? 300 : -40 - month));
    rows.push_back(row);
  }
  const Drawing& d = PlotSet(kVerticalBarChart, kStacked, rows, 1, 30, names);
  ASSERT_EQ(d.bars.size(), 360u);
  const auto legend = d.TextsOf(TextRole::kLegend);
  ASSERT_EQ(legend.size(), 30u);
  for (std::size_t i = 0; i < 30; ++i) {
    EXPECT_EQ(legend[i]->text, names[i]);
    EXPECT_TRUE(legend[i]->ink.Inside(d.legend)) << names[i];
  }
  EXPECT_TRUE(d.legend.Inside(d.chart_area));
  EXPECT_FALSE(d.legend.Overlaps(d.plot_area));
  // Thirty different looks, and the key of each series looks like its
  // segments; none in the plot area's own colour.
  ASSERT_EQ(d.keys.size(), 30u);
  std::set<std::pair<int, int>> looks;
  for (const DrawnKey& key : d.keys) {
    looks.insert({key.colour, key.pattern});
    EXPECT_NE(key.colour, 9);
    for (const DrawnBar& bar : d.bars) {
      if (bar.series == key.series) {
        EXPECT_EQ(std::make_pair(bar.colour, bar.pattern), std::make_pair(key.colour, key.pattern));
      }
    }
  }
  EXPECT_EQ(looks.size(), 30u);
  // The bars keep room to be read, the month names are whole, and the bands
  // for the program's labels under the title and at the bottom are free.
  EXPECT_GE(d.bars[0].rect.width(), 12);
  EXPECT_GE(d.plot_area.height(), 240);
  EXPECT_GE(d.plot_area.top, 96);
  const auto months = d.TextsOf(TextRole::kCategory);
  ASSERT_EQ(months.size(), 12u);
  for (const DrawnText* t : months) {
    EXPECT_EQ(t->text.substr(0, 6), "Month ");
    EXPECT_LE(t->ink.bottom, 398);
  }
  ExpectTextsApartAndOnScreen(d, Rect{0, 0, 640, 480});
  // The plot area used is reported back.
  EXPECT_EQ(settings.plot_area.left, static_cast<int>(d.plot_area.left));
  EXPECT_EQ(settings.plot_area.bottom, static_cast<int>(d.plot_area.bottom) - 1);

  // Series 5 to 7 of the same table: their own values and names.
  const Drawing& part = PlotSet(kVerticalBarChart, kStacked, rows, 5, 7, names);
  ASSERT_EQ(part.bars.size(), 36u);
  EXPECT_EQ(part.bars[0].series, 5);
  EXPECT_EQ(part.bars[0].value, 300);
  EXPECT_EQ(part.bars[2].series, 7);
  EXPECT_EQ(part.bars[2].value, -40);
  const auto part_legend = part.TextsOf(TextRole::kLegend);
  ASSERT_EQ(part_legend.size(), 3u);
  EXPECT_EQ(part_legend[0]->text, names[4]);
}

TEST_F(SeriesSetTest, SideBySideAndLines) {
  const std::vector<std::vector<float>> rows = {{10, 20, -5}, {30, 0, 15}};
  const Drawing& bars = PlotSet(kVerticalBarChart, kSideBySide, rows, 1, 3, Names(3, "S"));
  ASSERT_EQ(bars.bars.size(), 6u);
  // A group per month, its bars in series order, each from the axis.
  const auto first = Stack(bars, 1);
  EXPECT_LE(first[0]->rect.right, first[1]->rect.left);
  EXPECT_LE(first[1]->rect.right, first[2]->rect.left);
  EXPECT_EQ(first[0]->rect.bottom, first[1]->rect.bottom);
  EXPECT_EQ(first[2]->rect.top + 1, first[0]->rect.bottom);  // both take in the axis's row
  EXPECT_LT(first[2]->rect.right, Stack(bars, 2)[0]->rect.left);
  EXPECT_NEAR(first[1]->rect.height() / first[0]->rect.height(), 2, 0.1);

  const Drawing& lines = PlotSet(kLineChart, kLinesAndPoints, rows, 1, 3, Names(3, "S"));
  ASSERT_EQ(lines.bars.size(), 6u);
  std::set<int> colours;
  for (const DrawnBar& mark : lines.bars) colours.insert(mark.colour);
  EXPECT_EQ(colours.size(), 3u);
  EXPECT_EQ(lines.TextsOf(TextRole::kLegend).size(), 3u);
  // Blank names get no legend entry; no names at all, no legend.
  const Drawing& unnamed = PlotSet(kVerticalBarChart, kStacked, rows, 1, 3, {"One", "   ", ""});
  EXPECT_EQ(unnamed.TextsOf(TextRole::kLegend).size(), 1u);
  const Drawing& none = PlotSet(kVerticalBarChart, kStacked, rows, 1, 3, {});
  EXPECT_TRUE(none.legend.empty());
  EXPECT_EQ(none.bars.size(), 6u);
  // Series beyond the table are left out; an empty table draws an empty chart.
  EXPECT_EQ(PlotSet(kVerticalBarChart, kStacked, rows, 0, 9, Names(3, "S")).bars.size(), 6u);
  EXPECT_TRUE(PlotSet(kVerticalBarChart, kStacked, {}, 1, 3, Names(3, "S")).bars.empty());
}

TEST_F(ChartTest, NamesAndNumbersStandOutFromTheChartArea) {
  // Dark grey on green is hard to read: the numbers and names go black; a
  // colour that stands out keeps its own.
  for (const auto& [axis_colour, drawn] : std::vector<std::pair<int, int>>{{8, 0}, {14, 14}, {15, 15}, {2, 0}}) {
    chart.SetChartMode(12);
    ChartComponent::ResetChartSettings(settings, kVerticalBarChart, kSideBySide);
    settings.chart_area.background = 2;
    settings.horizontal_axis.colour = axis_colour;
    settings.vertical_axis.colour = axis_colour;
    chart.PlotSeries(settings, Names(3, "N"), std::vector<float>{1, 2, 3}, 3);
    const Drawing& d = chart.drawing();
    for (TextRole role : {TextRole::kTick, TextRole::kCategory})
      for (const DrawnText* t : d.TextsOf(role)) EXPECT_EQ(t->colour, drawn) << axis_colour << " " << t->text;
  }
}

// The record is the whole picture: its marks painted again on a black
// screen give every pixel of the chart, for each kind of chart.
TEST_F(ChartTest, PaintingTheRecordAgainGivesThePicture) {
  const std::vector<float> values = {120, -40, 75.5f, 0, 300};
  const std::vector<std::int16_t> explode = {0, -1, 0, 0, 0};
  const std::vector<float> table = {10, -5, 20, 30, 0, 15};
  const std::vector<std::string> series = {"Rent", "Food"};
  const std::function<void()> charts[] = {
      [&] { Plot(kVerticalBarChart, Names(5, "Category "), values); },
      [&] { Plot(kHorizontalBarChart, Names(5, "Category "), values); },
      [&] { Plot(kLineChart, Names(5, "Month "), values); },
      [&] {
        chart.SetChartMode(12);
        ChartComponent::ResetChartSettings(settings, kVerticalBarChart, kStacked);
        settings.vertical_axis.grid = true;
        settings.legend.position = kLegendBeside;
        chart.PlotSeriesSet(settings, Names(3, "Month "), SeriesTable{table, 2}, 3, 1, 2, series);
      },
      [&] {
        chart.SetChartMode(12);
        ChartComponent::ResetChartSettings(settings, kPieChart, kPercentages);
        chart.PlotPie(settings, Names(5, "Slice "), values, explode, 5);
      },
  };
  for (std::size_t i = 0; i < std::size(charts); ++i) {
    SCOPED_TRACE(i);
    charts[i]();
    chart.PlaceTextUp(171, 400, "A label", 2, 12);
    Framebuffer again = display.frame();
    std::fill(again.pixels.begin(), again.pixels.end(), PaletteColour(0));
    chart_kit::Paint(again, fonts, chart.drawing(), 0);
    EXPECT_TRUE(again.pixels == display.frame().pixels);
  }
}

}  // namespace
}  // namespace talmero
