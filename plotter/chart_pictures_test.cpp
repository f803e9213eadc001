// How the charts look, on their drawing records: the divider rule, long
// names reading upwards, pies with values below 0, the looks of the
// categories across the stacked charts, and texts and grid lines that stand
// out from what they are drawn on.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

#include "plotter/bar_charts.h"
#include "plotter/line_graphs.h"
#include "plotter/pie_charts.h"
#include "plotter/plotter_fixture.h"
#include "plotter/stacked_charts.h"

namespace talmero {
namespace {

using namespace plotter_testing;

using Builder = std::function<void(Plotter&, ChartSettings&, float)>;

// Runs one chart builder on the accounts, in a display mode, and returns its
// record.
Drawing Chart(const Accounts& accounts, const Builder& builder, float kind, int mode = 12) {
  ChartRun run(accounts);
  run.p.chart.SetChartMode(mode);
  run.tm.keys().Type(" ");
  builder(run.p, run.p.settings, kind);
  return run.Shown();
}

// Contrast of two colours of the PC palette (1 for the same, 21 for black
// on white), from their relative luminance.
double Contrast(int a, int b) {
  auto luminance = [](int colour) {
    const std::uint32_t rgb = PaletteColour(colour);
    double sum = 0;
    const double weights[3] = {0.2126, 0.7152, 0.0722};
    for (int k = 0; k < 3; ++k) {
      const double c = ((rgb >> (16 - 8 * k)) & 0xFF) / 255.0;
      sum += weights[k] * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return sum;
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(ChartPictureTest, TheDividerRuleSpansThePlotArea) {
  // Font 2 here is the built-in one, narrower than the seven pixels a
  // character that the count of underscores is made for.
  for (const auto& [builder, up] : std::vector<std::pair<Builder, bool>>{{DrawVerticalBars, true},
                                                                          {DrawHorizontalBars, false}}) {
    SCOPED_TRACE(up ? "vertical" : "horizontal");
    const Drawing d = Chart(Accounts{}, builder, 0);
    const Rect& plot = d.plot_area;
    const DrawnText* rule = nullptr;
    for (const DrawnText& t : d.texts)
      if (!t.text.empty() && t.text.find_first_not_of('_') == std::string::npos) rule = &t;
    ASSERT_NE(rule, nullptr);
    const double length = up ? plot.height() : plot.width();
    EXPECT_EQ(rule->text.size(), static_cast<std::size_t>(std::lround((length - 1) / 7)));
    ASSERT_EQ(d.MarksOf(MarkRole::kRule).size(), 1u);
    EXPECT_EQ(d.MarksOf(MarkRole::kRule)[0]->rect, rule->ink);
    EXPECT_EQ(d.MarksOf(MarkRole::kRule)[0]->colour, 8);
    if (up) {
      EXPECT_EQ(rule->ink.bottom, plot.bottom - 1);
      EXPECT_NEAR(rule->ink.top, plot.top, 4);
    } else {
      EXPECT_EQ(rule->ink.left, plot.left);
      EXPECT_NEAR(rule->ink.right, plot.right, 4);
    }
  }
}

TEST(ChartPictureTest, LongNamesReadUpwardsAsWholeAsAcross) {
  // Twenty capitals: wider than three tenths of the chart's height in the
  // built-in font 1 on a screen of 640 x 350.
  Accounts a;
  for (int c : {7, 8, 20}) a.names[c] = "HOUSEHOLD INSURANCES";
  a.names[9] = "MAINTENANCE/REPAIRS";
  a.totals = {{1, 900}, {7, -100}};
  FontSet fonts;
  ASSERT_GT(fonts.Measure(1, "HOUSEHOLD INSURANCES").width, 0.3 * 350);
  for (const auto& [builder, up] : std::vector<std::pair<Builder, bool>>{{DrawVerticalBars, true},
                                                                          {DrawHorizontalBars, false}}) {
    SCOPED_TRACE(up ? "vertical" : "horizontal");
    const Drawing d = Chart(a, builder, 0, 9);
    const auto names = d.TextsOf(TextRole::kCategory);
    ASSERT_EQ(names.size(), 30u);
    for (int c : {7, 8, 9, 20}) {
      EXPECT_EQ(names[static_cast<std::size_t>(c - 1)]->text, a.names[c]);
      EXPECT_EQ(names[static_cast<std::size_t>(c - 1)]->up, up);
    }
    for (const DrawnText* name : names) {
      EXPECT_TRUE(name->ink.Inside(d.chart_area)) << name->text;
      EXPECT_FALSE(name->ink.Overlaps(d.plot_area)) << name->text;
    }
  }
}

TEST(ChartPictureTest, APieSaysWhatItLeavesOutAndItsSharesAgreeWithTheTotal) {
  Accounts a;
  a.asset_categories = {{1, "House"}, {2, "Car"}, {3, "Overdrawn Fund"}};
  a.assets = {{1, 1500, 1500, 1500}, {2, 500, 500, 500}, {3, -1000, -1000, -1000}};
  const Drawing d = Chart(a, DrawPieChart, 3);
  ExpectPlaced(d, "Total Cost = \x9c 1000", 25, 44);
  // The slice below 0 is not drawn, and the note says so.
  EXPECT_EQ(d.slices[2].end, d.slices[2].start);
  const auto notes = d.TextsOf(TextRole::kNote);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]->text, "Left out, below 0: Overdrawn Fund -1000.00");
  EXPECT_TRUE(notes[0]->ink.Inside(d.plot_area));
  // The shares are of the total of 1000 that the label shows.
  std::vector<std::string> shares;
  for (const DrawnText* t : d.TextsOf(TextRole::kShare)) shares.push_back(t->text);
  EXPECT_EQ(shares, (std::vector<std::string>{"150.0%", "50.0%"}));
  for (const DrawnText* share : d.TextsOf(TextRole::kShare)) EXPECT_FALSE(share->ink.Overlaps(notes[0]->ink));

  // Four below 0: three named, and how many more.
  a.asset_categories = {{1, "House"}, {2, "A"}, {3, "B"}, {4, "C"}, {5, "D"}};
  a.assets = {{1, 900, 900, 900}, {2, -1, -1, -1}, {3, -2, -2, -2}, {4, -3, -3, -3}, {5, -4, -4, -4}};
  const Drawing many = Chart(a, DrawPieChart, 3);
  ASSERT_EQ(many.TextsOf(TextRole::kNote).size(), 4u);
  EXPECT_EQ(many.TextsOf(TextRole::kNote)[3]->text, "and 1 more below 0");
}

TEST(ChartPictureTest, ACategoryLooksTheSameOnEveryStackedChart) {
  Accounts a;
  for (int c = 1; c <= 30; ++c) a.months[{5, c}] = c <= 6 ? 10 * c : -10 * c;
  std::map<int, std::pair<int, int>> looks;  // category -> colour, pattern
  const Drawing all = Chart(a, DrawStackedChart, 0);
  ASSERT_EQ(all.keys.size(), 30u);
  for (const DrawnKey& key : all.keys) looks[key.series] = {key.colour, key.pattern};
  for (const auto& [kind, first_category] : std::vector<std::pair<float, int>>{{1, 1}, {2, 7}}) {
    SCOPED_TRACE(kind);
    const Drawing d = Chart(a, DrawStackedChart, kind);
    ASSERT_FALSE(d.keys.empty());
    for (const DrawnKey& key : d.keys)
      EXPECT_EQ(std::make_pair(key.colour, key.pattern), looks[key.series + first_category - 1]) << key.series;
    for (const DrawnBar& bar : d.bars)
      EXPECT_EQ(std::make_pair(bar.colour, bar.pattern), looks[bar.series + first_category - 1]) << bar.series;
  }
}

TEST(ChartPictureTest, NumbersNamesAndGridLinesStandOut) {
  Accounts a;
  a.totals = {{1, 900}, {8, -400}};
  a.months = {{{5, 1}, 300}, {{6, 8}, -120}};
  a.asset_categories = {{1, "House"}};
  a.assets = {{1, 1500, 1500, 1500}};
  const struct {
    const char* what;
    Builder builder;
    float kind;
  } charts[] = {
      {"columns", DrawVerticalBars, 2}, {"bars", DrawHorizontalBars, 2}, {"columns of assets", DrawVerticalBars, 4},
      {"lines", DrawLineGraph, 1},      {"stacked", DrawStackedChart, 0}, {"stacked income", DrawStackedChart, 1},
  };
  for (const auto& chart : charts) {
    SCOPED_TRACE(chart.what);
    ChartRun run(a);
    run.tm.keys().Type(" ");
    chart.builder(run.p, run.p.settings, chart.kind);
    const Drawing d = run.Shown();
    const ChartSettings& s = run.p.settings;
    ASSERT_FALSE(d.TextsOf(TextRole::kTick).empty());
    for (TextRole role : {TextRole::kTick, TextRole::kCategory})
      for (const DrawnText* t : d.TextsOf(role))
        EXPECT_GE(Contrast(t->colour, s.chart_area.background), 2.5) << t->text;
    ASSERT_FALSE(d.MarksOf(MarkRole::kGrid).empty());
    for (const Mark* grid : d.MarksOf(MarkRole::kGrid))
      EXPECT_GE(Contrast(grid->colour, s.plot_area.background), 2.5) << grid->colour;
  }
}

}  // namespace
}  // namespace talmero
