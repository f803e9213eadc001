/*
 * Checks the pies by drawing them from small sets of accounts and looking at both the finished
 * drawing and the flags left in the Plotter. Each test queues one space for each chart that waits,
 * then calls the builder directly, without the menus. The cases cover the pull-out threshold, the
 * asset pies, and flags that outlive a pie with fewer slices.
 */
#include "plotter/pie_charts.h"

#include <gtest/gtest.h>

#include "plotter/plotter_fixture.h"

namespace talmero {
namespace {

using namespace plotter_testing;

// Reads what was drawn, in slice order from 0, whereas Flags reads what the builder stored.
std::vector<bool> Exploded(const Drawing& d) {
  std::vector<bool> flags;
  for (const DrawnSlice& s : d.slices) flags.push_back(s.exploded);
  return flags;
}

// Both ends are included and count from 1, as in the Plotter, so 1 to 6 gives the six income
// flags.
std::vector<int> Flags(const Plotter& p, int from, int to) {
  std::vector<int> flags;
  for (int i = from; i <= to; ++i) flags.push_back(p.ExplodeFlags(i));
  return flags;
}

// Magnitudes 600, 300 and 100 make a total of 1000 and a threshold of 200, so the first two slices
// come out and the third stays. The share of the first is 600 / 1000, or 60.0%.
TEST(PieChartTest, IncomeSlicesAboveAFifthArePulledOut) {
  Accounts a;
  a.names[1] = "Salary";
  a.totals = {{1, 600}, {2, 300}, {3, -100}};  // a category's magnitude counts
  ChartRun run(a);
  run.tm.keys().Type(" ");
  DrawPieChart(run.p, run.p.settings, 1);
  const Drawing& d = run.Shown();
  ASSERT_EQ(d.slices.size(), 6u);
  EXPECT_EQ(d.slices[2].value, 100);
  EXPECT_EQ(Exploded(d), (std::vector<bool>{true, true, false, false, false, false}));
  EXPECT_EQ(Flags(run.p, 1, 6), (std::vector<int>{-1, -1, 0, 0, 0, 0}));
  EXPECT_EQ(TextNamed(d, "Income for Year 1990/91").role, TextRole::kMainTitle);
  ExpectPlaced(d, "Total Income = \x9c 1000", 25, 44);
  ExpectPlaced(d, "Values >\x9c 200 are Exploded", 280, 44);
  EXPECT_EQ(TextNamed(d, "60.0%").role, TextRole::kShare);
  EXPECT_EQ(TextNamed(d, "Salary").role, TextRole::kLegend);
  EXPECT_EQ(d.TextsOf(TextRole::kLegend).size(), 6u);

  const ChartSettings& s = run.p.settings;
  EXPECT_EQ(std::make_pair(s.kind, s.style), std::make_pair(kPieChart, kPercentages));
  EXPECT_EQ(std::make_pair(s.main_title.colour, s.main_title.font), std::make_pair(12, 4));
  EXPECT_EQ(s.plot_area.background, 0);
  EXPECT_TRUE(s.plot_area.border);
  EXPECT_EQ(s.chart_area.background, 2);
  EXPECT_TRUE(s.chart_area.border);
  EXPECT_EQ(s.legend.position, 3);
  EXPECT_EQ(s.legend.box.background, 0);
  EXPECT_TRUE(s.legend.box.border);
}

// Cases on, just above and just below the threshold, and one with no income. Expenditure
// categories begin at 7, so totals for 7 and 8 land in slices 1 and 2.
TEST(PieChartTest, TheThresholdItselfIsNotEnough) {
  const struct {
    const char* what;
    float kind;
    std::map<int, double> totals;
    // Only as many flags as are listed get compared, which lets an expenditure case name 2 of its
    // 24.
    std::vector<int> flags;  // of the first slices
    std::string threshold;
    std::string total;
  } cases[] = {
      {"income equal to a fifth", 1, {{1, 200}, {2, 400}, {3, 400}}, {0, -1, -1}, "Values >\x9c 200 are Exploded",
       "Total Income = \x9c 1000"},
      // 1234 / 10 is 123.4, written as 123; 123.5 is above it.
      {"expenditure of 1234", 2, {{7, -123.5}, {8, -1110.5}}, {-1, -1}, "Values >\x9c 123 are Exploded",
       "Total Expenditure = \x9c 1234"},
      {"expenditure just below a tenth", 2, {{7, -123.3}, {8, -1110.7}}, {0, -1}, "Values >\x9c 123 are Exploded",
       "Total Expenditure = \x9c 1234"},
      // Nothing at all: 0 is not above 0.
      {"no income", 1, {}, {0, 0, 0, 0, 0, 0}, "Values >\x9c 0 are Exploded", "Total Income = \x9c 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Accounts a;
    a.totals = c.totals;
    // A new run for each case keeps flags set by one from reaching the next.
    ChartRun run(a);
    run.tm.keys().Type(" ");
    DrawPieChart(run.p, run.p.settings, c.kind);
    const Drawing& d = run.Shown();
    EXPECT_EQ(d.slices.size(), c.kind == 1 ? 6u : 24u);
    EXPECT_EQ(Flags(run.p, 1, static_cast<int>(c.flags.size())), c.flags);
    ExpectPlaced(d, c.threshold, 280, 44);
    ExpectPlaced(d, c.total, 25, 44);
  }
}

// Two assets share category 1, so their values must be added before the threshold is applied.
// Original cost gives 850 + 650 = 1500 against 7600, a total of 9100 and a threshold of 1820, so
// only slice 3 comes out. For replacement cost it is closer: 1200 + 900 = 2100 stays below 2260.
TEST(PieChartTest, TwentyAssetSlicesInEveryAssetPie) {
  Accounts a;
  a.asset_categories = {{1, "Furniture"}, {3, "Vehicles"}};
  a.assets = {{1, 850, 1200, 600}, {3, 7600, 9200, 4300}, {1, 650, 900, 300}};
  const struct {
    float kind;
    const char* title;
    const char* total;
    const char* threshold;
    std::vector<bool> exploded;  // of slices 1 to 3
  } kinds[] = {
      {3, "Original Cost 1990/91", "Total Cost = \x9c 9100", "Values >\x9c 1820 are Exploded", {false, false, true}},
      {4, "Replacement Cost 1990/91", "Total Cost = \x9c 11300", "Values >\x9c 2260 are Exploded", {false, false, true}},
      {5, "Value To-day 1990/91", "Total Cost = \x9c 5200", "Values >\x9c 1040 are Exploded", {false, false, true}},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.title);
    ChartRun run(a);
    run.tm.keys().Type(" ");
    DrawPieChart(run.p, run.p.settings, k.kind);
    const Drawing& d = run.Shown();
    ASSERT_EQ(d.slices.size(), 20u);
    std::vector<bool> first = Exploded(d);
    // Cuts the 20 flags down to the three that the table lists.
    first.resize(3);
    EXPECT_EQ(first, k.exploded);
    int empty = 0;
    for (const DrawnSlice& s : d.slices) empty += s.share == 0;
    // Of the 20 slices only 1 and 3 have a value, which leaves 18 with no share.
    EXPECT_EQ(empty, 18);
    EXPECT_EQ(TextNamed(d, k.title).role, TextRole::kMainTitle);
    ExpectPlaced(d, k.total, 25, 44);
    ExpectPlaced(d, k.threshold, 320, 44);
    // The categories not in use have no name in the legend.
    const auto legend = d.TextsOf(TextRole::kLegend);
    // Must stop the test when the count is wrong, since the next line reads the second entry.
    ASSERT_EQ(legend.size(), 2u);
    EXPECT_EQ(legend[1]->text, "Vehicles");
  }
}

// Draws the larger pie first and the smaller one after it on the same Plotter. Categories 10, 20
// and 30 are slices 4, 14 and 24; their total of 920 gives a threshold of 92, so 500 and 400 come
// out and 20 does not.
TEST(PieChartTest, FlagsBeyondAPiesSlicesKeepTheirValues) {
  Accounts a;
  a.totals = {{1, 100}, {10, -500}, {20, -400}, {30, -20}};
  ChartRun run(a);
  // Set to a value other than 0 beforehand, so that a builder clearing flags past its 24 slices
  // would be noticed.
  run.p.ExplodeFlags(30) = -1;
  // Two spaces, one for the wait at the end of each pie.
  run.tm.keys().Type("  ");
  DrawPieChart(run.p, run.p.settings, 2);  // expenditure: slices 4 and 14 pulled out
  // Taken from 7 on because the income pie rewrites flags 1 to 6. Flag 14 is -1 in this copy, so
  // clearing the rest would show up in the comparison below.
  const std::vector<int> after_expenditure = Flags(run.p, 7, 30);
  EXPECT_EQ(run.p.ExplodeFlags(4), -1);
  EXPECT_EQ(run.p.ExplodeFlags(14), -1);
  EXPECT_EQ(run.p.ExplodeFlags(24), 0);
  EXPECT_EQ(run.p.ExplodeFlags(30), -1);  // beyond its 24 slices
  DrawPieChart(run.p, run.p.settings, 1);  // income: its 6 slices only
  EXPECT_EQ(Flags(run.p, 1, 6), (std::vector<int>{-1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Flags(run.p, 7, 30), after_expenditure);
  const Drawing& d = run.Shown();
  ASSERT_EQ(d.slices.size(), 6u);

  // Kinds outside 1 to 5 draw nothing and do not wait.
  const std::size_t shown = run.tm.display().shown().size();
  // The kind is compared for equality as a float, so 2.5 is not rounded to a neighbouring pie. No
  // key is queued for these calls.
  for (float kind : {0.0f, 6.0f, 2.5f}) DrawPieChart(run.p, run.p.settings, kind);
  EXPECT_EQ(run.tm.display().shown().size(), shown);
}

}  // namespace
}  // namespace talmero
