#include "plotter/line_graphs.h"

#include <gtest/gtest.h>

#include "plotter/plotter.h"
#include "plotter/plotter_fixture.h"

namespace talmero {
namespace {

using namespace plotter_testing;

TEST(LineGraphTest, IncomeFromAprilToMarchWithItsSettings) {
  Accounts accounts;
  // Calendar months: January 1000, April 100, March 300, and a refund of
  // 50 in June; the year total from the balances is not their sum.
  accounts.months = {{{1, 1}, 1000}, {{4, 1}, 100}, {{3, 1}, 300}, {{6, 2}, -50}};
  accounts.totals = {{1, 1234.99}, {2, -50}};
  ChartRun run(accounts);
  run.tm.keys().Type(" ");
  DrawLineGraph(run.p, run.p.settings, 1);
  const Drawing& d = run.Shown();
  EXPECT_EQ(SeriesValues(d), (std::vector<float>{100, 0, -50, 0, 0, 0, 0, 0, 0, 1000, 0, 300}));
  EXPECT_EQ(TextNamed(d, "Income for Year 1990/91").role, TextRole::kMainTitle);
  EXPECT_EQ(TextNamed(d, "April").role, TextRole::kCategory);
  ExpectPlaced(d, "Total = \x9c 1284", 75, 44);  // 1234.99 + 50
  // Points left to right, January's the highest.
  for (std::size_t i = 1; i < d.bars.size(); ++i) EXPECT_GT(d.bars[i].rect.left, d.bars[i - 1].rect.left);
  for (std::size_t i = 0; i < d.bars.size(); ++i) {
    if (i != 9) {
      EXPECT_GT(d.bars[i].rect.top, d.bars[9].rect.top) << i;
    }
  }

  const ChartSettings& s = run.p.settings;
  EXPECT_EQ(s.kind, kLineChart);
  EXPECT_EQ(s.style, 1);
  EXPECT_EQ(std::make_pair(s.main_title.colour, s.main_title.font), std::make_pair(12, 4));
  EXPECT_EQ(s.plot_area.background, 9);
  EXPECT_TRUE(s.plot_area.border);
  EXPECT_EQ(s.plot_area.border_colour, 1);
  EXPECT_EQ(s.data_font, 4);
  EXPECT_EQ(s.chart_area.background, 2);
  EXPECT_TRUE(s.chart_area.border);
  EXPECT_EQ(s.chart_area.border_colour, 1);
  EXPECT_EQ(s.horizontal_axis.colour, 8);
  EXPECT_EQ(std::make_pair(s.horizontal_axis.scale_title.justify, s.horizontal_axis.scale_title.font),
            std::make_pair(2, 2));
  EXPECT_EQ(s.vertical_axis.title.text, "Pounds");
  EXPECT_TRUE(s.vertical_axis.grid);
  EXPECT_EQ(s.vertical_axis.grid_style, 1);
  EXPECT_EQ(s.vertical_axis.colour, 8);
  EXPECT_EQ(s.legend.text_colour, 3);
  EXPECT_EQ(run.p.fonts.text_colour(), 1);
  // The graph puts the display back into text mode itself.
  EXPECT_EQ(run.tm.display().mode(), 0);
  // The frame: chart area green with a dark blue border, plot area light
  // blue with one.
  const Framebuffer& f = run.tm.display().shown().back();
  EXPECT_EQ(f.At(0, 0), PaletteColour(1));
  EXPECT_EQ(f.At(3, 470), PaletteColour(2));
  EXPECT_EQ(f.At(static_cast<int>(d.plot_area.left), static_cast<int>(d.plot_area.top) + 5), PaletteColour(1));
  EXPECT_EQ(f.At(static_cast<int>(d.plot_area.right) - 3, static_cast<int>(d.plot_area.top) + 3), PaletteColour(9));
}

TEST(LineGraphTest, ExpenditureWithARefundMonthBelowTheLine) {
  Accounts accounts;
  // Spending of 200 in May; in July refunds of 80 more than the spending.
  accounts.months = {{{5, 9}, -200}, {{7, 9}, 30}, {{7, 12}, 50}};
  accounts.totals = {{9, -170}, {12, 50}};
  ChartRun run(accounts);
  run.tm.keys().Type(" ");
  DrawLineGraph(run.p, run.p.settings, 2);
  const Drawing& d = run.Shown();
  EXPECT_EQ(SeriesValues(d), (std::vector<float>{0, 200, 0, -80, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(TextNamed(d, "Expenditure for Year 1990/91").role, TextRole::kMainTitle);
  ExpectPlaced(d, "Total = \x9c 220", 75, 44);
  EXPECT_LT(d.bars[1].rect.top, d.bars[0].rect.top);  // 200 above 0
  EXPECT_GT(d.bars[3].rect.top, d.bars[0].rect.top);  // -80 below it
  EXPECT_LE(d.ticks.front(), -80);
}

TEST(LineGraphTest, OneCategoryThroughTheChooser) {
  Accounts accounts;
  accounts.names[2] = "Interest Received";
  // Income category 2: 120 in June, a refund of 40 in August; its year
  // total in the balances is something else again.
  accounts.months = {{{6, 2}, 120}, {{8, 2}, -40}, {{6, 1}, 999}};
  accounts.totals = {{2, 999}};
  testing::TestMachine tm;
  WriteAccounts(tm, accounts);
  ScreenImage menu, chooser, menu_again;
  tm.keys().Type("5\r").Capture(&menu).Type("3\r").Capture(&chooser).Type("2\r ").Capture(&menu_again).Type("4\r!");
  std::vector<Drawing> drawings;
  ASSERT_EQ(RunPlotterWatched(tm, drawings), 0) << tm.errors();
  EXPECT_EQ(TextOf(chooser, 3, 23, 10), "Line Graph");
  // The menu comes back as it was, with nothing of the chooser around it.
  EXPECT_EQ(menu_again.cells, menu.cells);
  EXPECT_EQ(TextOf(menu_again, 1, 10, 1), " ");
  ASSERT_EQ(tm.display().shown().size(), 1u);
  const Drawing& d = drawings[0];
  // The magnitudes of the months, and their sum.
  EXPECT_EQ(SeriesValues(d), (std::vector<float>{0, 0, 120, 0, 40, 0, 0, 0, 0, 0, 0, 0}));
  ExpectPlaced(d, "Total = \x9c 160", 75, 44);
  EXPECT_EQ(TextNamed(d, "Interest Received    1990/91").role, TextRole::kMainTitle);
  EXPECT_EQ(tm.display().mode(), 0);
}

TEST(LineGraphTest, LeavingTheChooserOrAKindOutsideTheTableDrawsNothing) {
  testing::TestMachine tm;
  WriteAccounts(tm, Accounts{});
  ScreenImage main;
  tm.keys().Type("5\r3\r~").Capture(&main).Type("!");
  ASSERT_EQ(RunPlotter(tm.machine()), 0) << tm.errors();
  EXPECT_TRUE(tm.display().shown().empty());
  EXPECT_EQ(TextOf(main, 4, 29, 18), "CHARTS - MAIN MENU");

  ChartRun run(Accounts{});
  for (float kind : {0.0f, 4.0f, 1.5f, -1.0f}) {
    DrawLineGraph(run.p, run.p.settings, kind);
    EXPECT_EQ(run.tm.display().mode(), 0) << kind;
    run.p.chart.SetChartMode(12);
  }
  EXPECT_TRUE(run.tm.display().shown().empty());
}

}  // namespace
}  // namespace talmero
