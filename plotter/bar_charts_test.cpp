#include "plotter/bar_charts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>

#include "platform/cp437.h"
#include "plotter/plotter.h"
#include "platform/testing/screen_dump.h"
#include "plotter/plotter_fixture.h"
#include "tools/demo.h"

namespace talmero {
namespace {

using namespace plotter_testing;
using testing::TestMachine;

// The charts shown by a run of the program.
class BarChartTest : public ::testing::Test {
 protected:
  const std::vector<Framebuffer>& Run(const std::string& keys) {
    WriteAccounts(tm, accounts);
    tm.keys().Type(keys);
    EXPECT_EQ(RunPlotterWatched(tm, drawings), 0) << tm.errors();
    return tm.display().shown();
  }
  TestMachine tm;
  Accounts accounts;
  std::vector<Drawing> drawings;  // of the charts shown
};

const DrawnText& Label(const Drawing& d, const std::string& text) {
  const DrawnText* found = d.FindText(text);
  if (found == nullptr) {
    std::string all;
    for (const DrawnText& t : d.texts) all += "\n  " + Cp437ToUtf8(t.text);
    throw std::runtime_error("no text \"" + Cp437ToUtf8(text) + "\" among" + all);
  }
  return *found;
}

void ExpectLabel(const Drawing& d, const std::string& text, double x, double y, int font = 2, int colour = 12) {
  const DrawnText& t = Label(d, text);
  EXPECT_EQ(t.role, TextRole::kLabel) << text;
  EXPECT_EQ(t.x, x) << text;
  EXPECT_EQ(t.y, y) << text;
  EXPECT_EQ(t.font, font) << text;
  EXPECT_EQ(t.colour, colour) << text;
}

std::vector<float> BarValues(const Drawing& d) {
  std::vector<float> values;
  for (const DrawnBar& bar : d.bars) values.push_back(bar.value);
  return values;
}

TEST_F(BarChartTest, IncomeMonthByMonthWithTheYearTotalFromTheBalances) {
  // Income only in May and January; the year totals of bals.dta are not the
  // sum of the months.
  accounts.months = {{{5, 1}, 100}, {{1, 2}, 250.5}};
  accounts.totals = {{1, 1234.99}, {2, -10}, {7, -300}};
  const auto& shown = Run("1\r3\r " "8\r" "2\r3\r " "8\r!");
  ASSERT_EQ(shown.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const Drawing& d = drawings[i];
    SCOPED_TRACE(i == 0 ? "vertical" : "horizontal");
    EXPECT_EQ(BarValues(d), (std::vector<float>{0, 100, 0, 0, 0, 0, 0, 0, 0, 250.5f, 0, 0}));
    EXPECT_FALSE(d.bars[1].rect.empty());
    EXPECT_FALSE(d.bars[9].rect.empty());
    EXPECT_EQ(Label(d, "May").role, TextRole::kCategory);
    ExpectLabel(d, "Total = \x9c 1244", i == 0 ? 75 : 450, 44);
    EXPECT_EQ(Label(d, "Income for Year 1990/91").role, TextRole::kMainTitle);
    EXPECT_EQ(Label(d, "Income for Year 1990/91").font, 4);
    EXPECT_EQ(Label(d, "Income for Year 1990/91").colour, 12);
    EXPECT_EQ(Label(d, "Pounds").role, TextRole::kAxisTitle);
    EXPECT_EQ(Label(d, "Pounds").up, i == 0);  // beside the vertical value axis, under the horizontal one
    // Chart area green with a border, plot area light blue.
    const Framebuffer& f = shown[i];
    EXPECT_EQ(f.mode, 12);
    EXPECT_EQ(f.At(5, 475), PaletteColour(2));
    EXPECT_NE(f.At(0, 0), PaletteColour(2));
    EXPECT_EQ(f.At(static_cast<int>(d.plot_area.right) - 3, static_cast<int>(d.plot_area.top) + 3), PaletteColour(9));
  }
  // The vertical chart has grid lines across (horizontal axis colour 8 at
  // the bottom); the horizontal one has them upright in colour 1.
  const Framebuffer& vertical = shown[0];
  const Framebuffer& horizontal = shown[1];
  EXPECT_EQ(vertical.At(static_cast<int>(drawings[0].plot_area.left) + 5,
                        static_cast<int>(drawings[0].plot_area.bottom) - 1),
            PaletteColour(8));
  EXPECT_EQ(horizontal.At(static_cast<int>(drawings[1].plot_area.left) + 5,
                          static_cast<int>(drawings[1].plot_area.bottom) - 1),
            PaletteColour(1));
}

TEST_F(BarChartTest, OneCategoryMonthByMonthThroughTheChooser) {
  accounts.names[9] = "Electricity";
  accounts.months = {{{6, 9}, -50.25}, {{1, 9}, -20}, {{6, 8}, -99}};
  // "!" in the chooser is refused with a chirp; "9" and RETURN choose.
  const auto& shown = Run("1\r2\r!" "9\r " "8\r!");
  ASSERT_EQ(shown.size(), 1u);
  const Drawing& d = drawings[0];
  EXPECT_EQ(BarValues(d), (std::vector<float>{0, 0, 50.25f, 0, 0, 0, 0, 0, 0, 20, 0, 0}));
  ExpectLabel(d, "Total = \x9c 70", 75, 44);
  EXPECT_EQ(Label(d, "Electricity          1990/91").role, TextRole::kMainTitle);
  EXPECT_EQ(tm.speaker().events.size(), 3u);  // the chirp for "!"
  EXPECT_EQ(tm.machine().display.mode(), 0);
}

TEST_F(BarChartTest, TheCategoryChooser) {
  accounts.names = {{1, "Salary"}, {7, "Mortgage Interest"}, {10, "Gas"}, {16, "Car Insurance"}, {30, "Sundries"}};
  WriteAccounts(tm, accounts);
  ScreenImage chooser, main;
  // F1 in the chooser abandons the chart and its menu: the main menu follows.
  tm.keys().Type("2\r2\r").Capture(&chooser).Type("~").Capture(&main).Type("!");
  EXPECT_EQ(RunPlotter(tm.machine()), 0) << tm.errors();
  EXPECT_TRUE(tm.display().shown().empty());
  EXPECT_EQ(TextOf(main, 4, 29, 18), "CHARTS - MAIN MENU");

  // Categories without a name are shown as "Category N"; the bar on category 1.
  testing::ExpectScreen(chooser, "tests/screens/plotter-column-chart-chooser.dump");
}

TEST_F(BarChartTest, IncomeAndExpenditureWithTheRuleBetweenThem) {
  accounts.totals = {{1, 17400}, {2, 120.5}, {7, -3760}, {13, -2260}, {30, -150}};
  const auto& shown = Run("1\r1\r " "8\r" "2\r1\r " "8\r!");
  ASSERT_EQ(shown.size(), 2u);
  const Drawing& v = drawings[0];
  const Drawing& h = drawings[1];
  for (const Drawing* d : {&v, &h}) {
    ASSERT_EQ(d->bars.size(), 30u);
    EXPECT_EQ(d->bars[0].value, 17400);
    EXPECT_EQ(d->bars[6].value, -3760);  // signs kept
    EXPECT_EQ(d->bars[29].value, -150);
    EXPECT_EQ(d->TextsOf(TextRole::kCategory).size(), 30u);
  }
  // Vertical: the rule reads upwards from the bottom of the plot area at
  // x = 171, one "_" for every 7 pixels of its height.
  const double v_height = v.plot_area.bottom - 1 - v.plot_area.top;
  const DrawnText& rule = Label(v, std::string(static_cast<std::size_t>(std::nearbyint(v_height / 7)), '_'));
  EXPECT_TRUE(rule.up);
  EXPECT_EQ(rule.x, 171);
  EXPECT_EQ(rule.y, v.plot_area.bottom - 1);
  EXPECT_EQ(rule.colour, 8);
  EXPECT_EQ(rule.font, 2);
  // It stands between the income columns and the expenditure columns.
  const double v_boundary = v.plot_area.left + 6 * v.plot_area.width() / 30;
  EXPECT_GE(rule.ink.left, v_boundary - 4);
  EXPECT_LE(rule.ink.right, v.bars[6].rect.left);
  ExpectLabel(v, "INCOME", 100, 344);
  ExpectLabel(v, "EXPENDITURE", 350, 44);
  ExpectLabel(v, "Total = \x9c 17520", 75, 358);
  ExpectLabel(v, "Total = \x9c 6170", 350, 58);

  // Horizontal: the rule runs from the plot area's left edge at y = 102, one
  // "_" for every 7 pixels of its width, between the income rows and the
  // expenditure rows.
  const double h_width = h.plot_area.right - 1 - h.plot_area.left;
  const DrawnText& across = Label(h, std::string(static_cast<std::size_t>(std::nearbyint(h_width / 7)), '_'));
  EXPECT_FALSE(across.up);
  EXPECT_EQ(across.x, h.plot_area.left);
  EXPECT_EQ(across.y, 102);
  EXPECT_EQ(across.colour, 8);
  const double h_boundary = h.plot_area.top + 6 * h.plot_area.height() / 30;
  EXPECT_GE(across.ink.top, h_boundary - 4);
  EXPECT_LE(across.ink.bottom, h.bars[6].rect.top);
  ExpectLabel(h, "INCOME", 190, 80);
  ExpectLabel(h, "EXPENDITURE", 415, 230);
  ExpectLabel(h, "Total =   \x9c 17520", 190, 94);
  ExpectLabel(h, "Total = \x9c 6170", 415, 244);
}

TEST_F(BarChartTest, AssetsWithTwoCategoriesInUse) {
  accounts.asset_categories = {{1, "Furniture"}, {3, "Vehicles"}};
  accounts.assets = {{1, 850, 1200, 600}, {3, 7600, 9200, 4300}, {1, 640, 900, 300}, {2, 5, 5, 5}};
  const auto& shown = Run("1\r5\r 6\r 7\r " "8\r!");
  ASSERT_EQ(shown.size(), 3u);
  const std::vector<std::vector<float>> values = {{1490, 0, 7600}, {2100, 0, 9200}, {900, 0, 4300}};
  const char* titles[] = {"Assets - Original Cost 1990/91", "Assets - Replacement Values 1990/91",
                          "Value To-day 1990/91"};
  const char* totals[] = {"Total = \x9c 9090", "Total = \x9c 11300", "Total = \x9c 5200"};
  for (std::size_t i = 0; i < 3; ++i) {
    const Drawing& d = drawings[i];
    ASSERT_EQ(d.bars.size(), 20u);
    std::vector<float> expected = values[i];
    expected.resize(20, 0);
    EXPECT_EQ(BarValues(d), expected);
    const auto names = d.TextsOf(TextRole::kCategory);
    ASSERT_EQ(names.size(), 2u);  // the blank names stand for empty slots
    EXPECT_EQ(names[0]->text, "Furniture");
    EXPECT_EQ(names[1]->text, "Vehicles");
    EXPECT_EQ(Label(d, titles[i]).role, TextRole::kMainTitle);
    ExpectLabel(d, totals[i], 75, 44);
  }
}

TEST_F(BarChartTest, KindsOutsideTheTableDrawNothing) {
  WriteAccounts(tm, accounts);
  Context c(tm.machine());
  Plotter p(c);
  p.chart.SetChartMode(12);
  for (float kind : {-1.0f, 7.0f, 2.5f, 100.0f}) {
    DrawVerticalBars(p, p.settings, kind);
    DrawHorizontalBars(p, p.settings, kind);
  }
  EXPECT_TRUE(tm.display().shown().empty());
  EXPECT_TRUE(p.chart.drawing().texts.empty());
}

#ifndef TALMERO_DEMO_CHART_DIR
#define TALMERO_DEMO_CHART_DIR ""
#endif

// All fourteen charts of the demo accounts, through the menus: the labels
// where the builders put them, and nothing clipped or overlapping: every
// text on the screen, no two texts sharing a pixel, no text over a bar.
TEST(DemoChartsTest, FourteenBarAndColumnCharts) {
  TestMachine tm;
  WriteDemoAccounts(tm.files(), DemoOptions{});
  tm.WriteProgram(tm.root() + "/TALMERO/talmero");
  const std::string directory = TALMERO_DEMO_CHART_DIR;
  if (!directory.empty()) {
    std::filesystem::remove_all(directory);
    tm.display().SaveChartsIn(tm.files(), directory);
  }
  std::string keys;
  for (const char* menu : {"1\r", "2\r"}) {
    keys += menu;
    for (int item = 1; item <= 7; ++item) keys += std::to_string(item) + "\r" + (item == 2 ? "13\r" : "") + " ";
    keys += "8\r";
  }
  tm.keys().Type(keys + "!");
  std::vector<Drawing> drawings;
  ASSERT_EQ(RunPlotterWatched(tm, drawings), 0) << tm.errors();
  const auto& shown = tm.display().shown();
  ASSERT_EQ(shown.size(), 14u);

  const char* titles[] = {"Income and Expenditure for Year 1990/91", "Food                 1990/91",
                          "Income for Year 1990/91",  "Expenditure for Year 1990/91",
                          "Assets - Original Cost 1990/91", "Assets - Replacement Values 1990/91",
                          "Value To-day 1990/91"};
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const Drawing& d = drawings[i];
    const int kind = static_cast<int>(i % 7);
    SCOPED_TRACE((i < 7 ? "vertical kind " : "horizontal kind ") + std::to_string(kind));
    EXPECT_EQ(Label(d, titles[kind]).role, TextRole::kMainTitle);
    EXPECT_EQ(d.bars.size(), kind == 0 ? 30u : kind <= 3 ? 12u : 20u);
    const Rect screen{0, 0, 640, 480};
    for (std::size_t a = 0; a < d.texts.size(); ++a) {
      const DrawnText& t = d.texts[a];
      EXPECT_TRUE(t.ink.Inside(screen)) << Cp437ToUtf8(t.text);
      for (std::size_t b = a + 1; b < d.texts.size(); ++b)
        EXPECT_FALSE(t.ink.Overlaps(d.texts[b].ink)) << Cp437ToUtf8(t.text) << " / " << Cp437ToUtf8(d.texts[b].text);
      for (const DrawnBar& bar : d.bars) {
        if (bar.rect.width() > 2 && bar.rect.height() > 2) {
          EXPECT_FALSE(t.ink.Overlaps(bar.rect)) << Cp437ToUtf8(t.text) << " / bar " << bar.category;
        }
      }
    }
  }
}

}  // namespace
}  // namespace talmero

namespace talmero {
namespace {

// Pictures of the charts take the privacy of the set they show (the
// permission bits of accs.dta), not the umask: a private set's charts are
// private, an open set's are as open.
TEST(ChartPicturesTest, APictureIsAsPrivateAsTheSet) {
  const mode_t umask = ::umask(022);
  for (const unsigned mode : {0600u, 0640u, 0644u}) {
    SCOPED_TRACE(mode);
    TestMachine tm;
    WriteDemoAccounts(tm.files(), DemoOptions{});
    tm.WriteProgram(tm.root() + "/TALMERO/talmero");
    ASSERT_EQ(::chmod(tm.Path("accs.dta").c_str(), mode), 0);
    const std::string directory = tm.root() + "/charts";
    tm.display().SaveChartsIn(tm.files(), directory);
    tm.keys().Type("1\r1\r 8\r!");
    std::vector<Drawing> drawings;
    ASSERT_EQ(RunPlotterWatched(tm, drawings), 0) << tm.errors();
    ASSERT_FALSE(tm.display().last_png().empty());
    struct stat st {};
    ASSERT_EQ(::stat(tm.display().last_png().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
  }
  ::umask(umask);
}

}  // namespace
}  // namespace talmero
