/*
 * Draws the stacked charts for a small set of accounts and checks the recorded bars, texts and
 * settings against values worked out by hand. Each drawing test fills an Accounts, builds a
 * ChartRun from it, types the key that ends the chart, draws, and then reads the Drawing from
 * run.Shown(). Monthly amounts and year totals disagree on purpose, so a caption summed from the
 * bars would show a wrong figure. The last test reads the fiscal tables directly and then checks
 * that kinds outside the range show nothing.
 */
#include "plotter/stacked_charts.h"

#include <gtest/gtest.h>

#include "plotter/plotter_fixture.h"

namespace talmero {
namespace {

using namespace plotter_testing;

// Headings of the full 20 characters, and one month (May, the second
// position) with income 500 in category 2 and spending of 120 in category 9
// and 30 in category 20; the year totals of the balances differ from it.
Accounts OneMonth() {
  Accounts a;
  // The stem has 18 characters and the number is padded to two digits, so "Category heading #07"
  // is exactly 20 long; the legend check relies on that length.
  for (int c = 1; c <= 30; ++c) a.names[c] = "Category heading #" + std::string(c < 10 ? "0" : "") + std::to_string(c);
  a.months = {{{5, 2}, 500}, {{5, 9}, -120}, {{5, 20}, -30}};
  // Income adds up to 1000 + 500 = 1500 and expenditure to 200, against 500 and 150 in May; the
  // captions must show the former.
  a.totals = {{1, 1000}, {2, 500}, {9, -200}};
  return a;
}

// The segments of one month, series by series.
std::vector<const DrawnBar*> MonthOf(const Drawing& d, int position) {
  // The pointers go into d.bars, so they hold only as long as the drawing does. The order of
  // d.bars is kept, which lets callers index the result by series number less one.
  std::vector<const DrawnBar*> found;
  for (const DrawnBar& bar : d.bars)
    if (bar.category == position) found.push_back(&bar);
  return found;
}

// A wrong count ends this helper at the ASSERT, before legend is indexed past its end, but the
// calling test goes on.
void ExpectLegendOf(const Drawing& d, const Accounts& a, int first_category, int count) {
  const auto legend = d.TextsOf(TextRole::kLegend);
  ASSERT_EQ(legend.size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(legend[static_cast<std::size_t>(i)]->text, a.names.at(first_category + i));
    EXPECT_EQ(legend[static_cast<std::size_t>(i)]->text.size(), 20u);
  }
}

TEST(StackedChartTest, AllCategoriesWithIncomeUpAndSpendingDown) {
  const Accounts a = OneMonth();
  ChartRun run(a);
  // The key has to be waiting before the draw, since the chart does not return until it is
  // dismissed.
  run.tm.keys().Type(" ");
  DrawStackedChart(run.p, run.p.settings, 0);
  const Drawing& d = run.Shown();
  ASSERT_EQ(d.bars.size(), 12u * 30u);
  const auto may = MonthOf(d, 2);
  ASSERT_EQ(may.size(), 30u);
  for (int k = 1; k <= 30; ++k) {
    const DrawnBar& segment = *may[static_cast<std::size_t>(k - 1)];
    EXPECT_EQ(segment.series, k);
    const float expected = k == 2 ? 500.0f : k == 9 ? -120.0f : k == 20 ? -30.0f : 0.0f;
    EXPECT_EQ(segment.value, expected) << k;
    // A zero amount keeps its place in the list with an empty rectangle, which is why 12 * 30 bars
    // are expected above.
    EXPECT_EQ(segment.rect.empty(), expected == 0) << k;
  }
  // +500 up from the axis; -120 down from it, then -30 below that.
  EXPECT_EQ(may[1]->rect.bottom, may[8]->rect.top);
  EXPECT_EQ(may[8]->rect.bottom, may[19]->rect.top);
  // Taken as a ratio, 500 / 120 or about 4.17, the heights can be checked without knowing the
  // chart's scale.
  EXPECT_NEAR(may[1]->rect.height() / may[8]->rect.height(), 500.0 / 120, 0.1);
  for (const DrawnBar& bar : d.bars) EXPECT_TRUE(bar.category == 2 || bar.rect.empty());

  EXPECT_EQ(TextNamed(d, "Income and Expenditure for Year 1990/91").role, TextRole::kMainTitle);
  ExpectPlaced(d, "INCOME", 100, 65);
  ExpectPlaced(d, "EXPENDITURE", 100, 400);
  ExpectPlaced(d, "Total = \x9c 1500", 100, 79);
  ExpectPlaced(d, "Total = \x9c 200", 100, 414);
  ExpectLegendOf(d, a, 1, 30);

  const ChartSettings& s = run.p.settings;
  EXPECT_EQ(std::make_pair(s.kind, s.style), std::make_pair(kVerticalBarChart, kStacked));
  EXPECT_EQ(std::make_pair(s.main_title.colour, s.main_title.font), std::make_pair(12, 4));
  EXPECT_EQ(s.plot_area.background, 9);
  EXPECT_EQ(s.chart_area.background, 2);
  EXPECT_TRUE(s.chart_area.border);
  EXPECT_EQ(s.horizontal_axis.colour, 8);
  EXPECT_EQ(std::make_pair(s.horizontal_axis.scale_title.justify, s.horizontal_axis.scale_title.font),
            std::make_pair(2, 2));
  EXPECT_FALSE(s.horizontal_axis.grid);
  EXPECT_TRUE(s.vertical_axis.grid);
  EXPECT_EQ(s.vertical_axis.grid_style, 1);
  EXPECT_EQ(s.vertical_axis.title.text, "Pounds");
  EXPECT_EQ(s.legend.position, 3);
  EXPECT_EQ(s.legend.box.background, 0);
  EXPECT_TRUE(s.legend.box.border);
}

TEST(StackedChartTest, ExpenditureWithSpendingPositive) {
  const Accounts a = OneMonth();
  ChartRun run(a);
  run.tm.keys().Type(" ");
  DrawStackedChart(run.p, run.p.settings, 2);
  const Drawing& d = run.Shown();
  ASSERT_EQ(d.bars.size(), 12u * 24u);
  const auto may = MonthOf(d, 2);
  for (int e = 1; e <= 24; ++e) {
    // Category 9 is series 9 - 6 = 3 and category 20 is series 14; both amounts turn positive.
    const float expected = e == 3 ? 120.0f : e == 14 ? 30.0f : 0.0f;
    EXPECT_EQ(may[static_cast<std::size_t>(e - 1)]->value, expected) << e;
  }
  // Both stand above the axis, the second on the first.
  EXPECT_EQ(may[13]->rect.bottom, may[2]->rect.top);
  EXPECT_EQ(TextNamed(d, "Expenditure for Year 1990/91").role, TextRole::kMainTitle);
  ExpectPlaced(d, "Total = \x9c 200", 75, 44);
  ExpectLegendOf(d, a, 7, 24);
}

TEST(StackedChartTest, IncomeWithARefundBelowTheAxis) {
  Accounts a = OneMonth();
  // The months are replaced but the totals of OneMonth stay, so the caption still reads 1500 while
  // the bars add up to 860.
  a.months = {{{8, 1}, 900}, {{8, 3}, -40}};
  ChartRun run(a);
  run.tm.keys().Type(" ");
  DrawStackedChart(run.p, run.p.settings, 1);
  const Drawing& d = run.Shown();
  ASSERT_EQ(d.bars.size(), 12u * 6u);
  // August is the fifth month counted from April.
  const auto august = MonthOf(d, 5);
  EXPECT_EQ(august[0]->value, 900);
  EXPECT_EQ(august[2]->value, -40);
  EXPECT_EQ(august[0]->rect.bottom, august[2]->rect.top);
  EXPECT_EQ(TextNamed(d, "Income for Year 1990/91").role, TextRole::kMainTitle);
  ExpectPlaced(d, "Total = \x9c 1500", 75, 44);
  ExpectLegendOf(d, a, 1, 6);
}

TEST(StackedChartTest, TablesInFiscalOrder) {
  Accounts a;
  // January is the tenth position, April the first, March the last.
  a.months = {{{1, 1}, 11}, {{4, 1}, 44}, {{3, 30}, -33}, {{1, 7}, -70}};
  ChartRun run(a);
  const ChartTables& t = run.p.tables;
  const FiscalTable<30> all = FiscalAnalysis(t);
  EXPECT_EQ(all(10, 1), 11);
  EXPECT_EQ(all(1, 1), 44);
  EXPECT_EQ(all(12, 30), -33);
  EXPECT_EQ(all(10, 7), -70);
  EXPECT_EQ(FiscalIncome(t)(10, 1), 11);
  const FiscalTable<24> expense = FiscalExpense(t);
  EXPECT_EQ(expense(10, 1), 70);  // category 7, sign reversed
  // Category 30 is series 30 - 6 = 24, the last entry of the table: (12 - 1) * 24 + 24 - 1 = 287.
  EXPECT_EQ(expense(12, 24), 33);
  EXPECT_EQ(all.view().At(10, 1), 11);

  // Kinds outside 0 to 2 draw nothing and do not wait.
  for (float kind : {3.0f, -1.0f, 0.5f}) DrawStackedChart(run.p, run.p.settings, kind);
  // No key was typed for these calls, and 0.5 shows that a fraction is not rounded to a
  // neighbouring kind.
  EXPECT_TRUE(run.tm.display().shown().empty());
}

}  // namespace
}  // namespace talmero
