// The eleven line, stacked-bar and pie charts of the demo accounts, through
// the menus: titles and labels where the builders put them, and nothing
// clipped or overlapping.
#include <gtest/gtest.h>

#include <filesystem>

#include "plotter/plotter_context.h"
#include "platform/cp437.h"
#include "plotter/plotter.h"
#include "platform/testing/test_machine.h"
#include "plotter/plotter_fixture.h"
#include "tools/demo.h"

#ifndef TALMERO_MORE_DEMO_CHART_DIR
#define TALMERO_MORE_DEMO_CHART_DIR ""
#endif

namespace talmero {
namespace {

using testing::TestMachine;
using plotter_testing::RunPlotterWatched;

// Walks the three chart menus in one run of the program and checks each finished drawing against a
// table row. Keys are queued before the run: each chart's digit and Enter are followed by a space
// that dismisses it, and the last entry of each menu leads back out.
TEST(DemoChartsTest, ElevenLineStackedAndPieCharts) {
  TestMachine tm;
  WriteDemoAccounts(tm.files(), DemoOptions{});
  tm.WriteProgram(tm.root() + "/TALMERO/talmero");
  const std::string directory = TALMERO_MORE_DEMO_CHART_DIR;
  if (!directory.empty()) {
    // The directory named at build time is deleted with everything in it before saving, so that it
    // holds the charts of this run alone. It must not be one that keeps other files.
    std::filesystem::remove_all(directory);
    tm.display().SaveChartsIn(tm.files(), directory);
  }
  // Stacked bars 1 to 3, pies 1 to 5, line graphs 1 to 3 (Food for the
  // third).
  tm.keys().Type("3\r1\r 2\r 3\r 4\r" "4\r1\r 2\r 3\r 4\r 5\r 6\r" "5\r1\r 2\r 3\r13\r 4\r!");
  std::vector<Drawing> drawings;
  ASSERT_EQ(RunPlotterWatched(tm, drawings), 0) << tm.errors();
  const auto& shown = tm.display().shown();
  // Has to stop the test on a mismatch, because the loop below uses the same index for the
  // drawings and for the eleven rows.
  ASSERT_EQ(shown.size(), 11u);
  // Rows stand in the order in which the keys above call up the charts, so a change to one needs
  // the same change to the other.
  const struct {
    const char* title;
    // Stacked charts have one bar for each category and month: 30 x 12 = 360, 6 x 12 = 72 and 24 x
    // 12 = 288. Asset pies have 20 slices but only 5 legend texts.
    std::size_t bars, slices, legend;
    std::vector<std::pair<int, int>> labels;  // where the program's labels go
  } charts[] = {
      {"Income and Expenditure for Year 1990/91", 360, 0, 30, {{100, 65}, {100, 400}, {100, 79}, {100, 414}}},
      {"Income for Year 1990/91", 72, 0, 6, {{75, 44}}},
      {"Expenditure for Year 1990/91", 288, 0, 24, {{75, 44}}},
      {"Income for Year 1990/91", 0, 6, 6, {{25, 44}, {280, 44}}},
      {"Expenditure for Year 1990/91", 0, 24, 24, {{25, 44}, {280, 44}}},
      {"Original Cost 1990/91", 0, 20, 5, {{25, 44}, {320, 44}}},
      {"Replacement Cost 1990/91", 0, 20, 5, {{25, 44}, {320, 44}}},
      {"Value To-day 1990/91", 0, 20, 5, {{25, 44}, {320, 44}}},
      {"Income for Year 1990/91", 12, 0, 0, {{75, 44}}},
      {"Expenditure for Year 1990/91", 12, 0, 0, {{75, 44}}},
      {"Food                 1990/91", 12, 0, 0, {{75, 44}}},
  };
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const Drawing& d = drawings[i];
    SCOPED_TRACE("chart " + std::to_string(i + 1));
    const DrawnText* title = d.FindText(charts[i].title);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->role, TextRole::kMainTitle);
    EXPECT_EQ(d.bars.size(), charts[i].bars);
    EXPECT_EQ(d.slices.size(), charts[i].slices);
    EXPECT_EQ(d.TextsOf(TextRole::kLegend).size(), charts[i].legend);
    std::vector<std::pair<int, int>> placed;
    // Collected in drawing order, so the comparison below checks the order of the labels as well
    // as their positions.
    for (const DrawnText* t : d.TextsOf(TextRole::kLabel))
      placed.emplace_back(static_cast<int>(t->x), static_cast<int>(t->y));
    EXPECT_EQ(placed, charts[i].labels);
    // The legend, where there is one, lies on the chart beside the plot.
    if (charts[i].legend > 0) {
      EXPECT_TRUE(d.legend.Inside(Rect{0, 0, 640, 480}));
      EXPECT_FALSE(d.legend.Overlaps(d.plot_area));
    }
    const Rect screen{0, 0, 640, 480};
    for (std::size_t a = 0; a < d.texts.size(); ++a) {
      const DrawnText& t = d.texts[a];
      EXPECT_TRUE(t.ink.Inside(screen)) << Cp437ToUtf8(t.text);
      // Starting after a compares each pair of texts once and keeps a text from being compared
      // with itself.
      for (std::size_t b = a + 1; b < d.texts.size(); ++b)
        EXPECT_FALSE(t.ink.Overlaps(d.texts[b].ink)) << Cp437ToUtf8(t.text) << " / " << Cp437ToUtf8(d.texts[b].text);
      for (const DrawnBar& bar : d.bars) {
        // Bars no more than 2 pixels wide or high are left out; one 10 wide and 2 high may touch a
        // text without failing.
        if (bar.rect.width() > 2 && bar.rect.height() > 2) {
          EXPECT_FALSE(t.ink.Overlaps(bar.rect)) << Cp437ToUtf8(t.text) << " / bar " << bar.series << "," << bar.category;
        }
      }
      // Legend texts belong inside the legend, so they are exempt here, as is the main title.
      if (t.role != TextRole::kLegend && t.role != TextRole::kMainTitle) {
        EXPECT_FALSE(t.ink.Overlaps(d.legend)) << Cp437ToUtf8(t.text);
      }
    }
  }
}

}  // namespace
}  // namespace talmero
