#include "plotter/plotter.h"

#include <gtest/gtest.h>

#include "platform/error.h"
#include "graphics/testing/font_file_builder.h"
#include "platform/testing/screen_dump.h"
#include "plotter/plotter_context.h"
#include "plotter/plotter_fixture.h"

namespace talmero {
namespace {

using namespace plotter_testing;
using testing::TestMachine;

class PlotterTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteAccounts(tm, accounts); }
  int Run() { return RunPlotter(tm.machine()); }
  void ExpectStartedMain() {
    ASSERT_TRUE(tm.process().started_program.has_value()) << tm.errors();
    EXPECT_EQ(*tm.process().started_program, tm.root() + "/TALMERO/talmero");
    EXPECT_EQ(*tm.process().started_in, tm.accounts());
  }
  TestMachine tm;
  Accounts accounts;
};

TEST_F(PlotterTest, MainMenuAndTheWaysOut) {
  ScreenImage menu;
  tm.keys().Capture(&menu).Type("!");
  EXPECT_EQ(Run(), 0);
  // "!" ends the program: no accounts menu, a cleared screen in 7 on 0.
  EXPECT_FALSE(tm.process().started_program.has_value());
  EXPECT_EQ(tm.process().exit_status, 0);
  EXPECT_EQ(tm.console().CellAt(12, 40), (Cell{' ', 7, 0}));
  EXPECT_EQ(tm.display().mode(), 0);

  // The menu, the bar on item 1.
  testing::ExpectScreen(menu, "tests/screens/plotter-menu.dump");

  const struct {
    const char* name;
    std::string keys;
    bool main_started;
  } ways[] = {
      {"item 6", "6\r", true},
      {"F1", "~", true},
      {"item 7", "7\r", false},
  };
  for (const auto& way : ways) {
    TestMachine fresh;
    WriteAccounts(fresh, accounts);
    fresh.keys().Type(way.keys);
    EXPECT_EQ(RunPlotter(fresh.machine()), 0) << way.name;
    EXPECT_EQ(fresh.process().started_program.has_value(), way.main_started) << way.name << fresh.errors();
    EXPECT_EQ(fresh.process().exit_status.has_value(), !way.main_started) << way.name;
  }
}

TEST_F(PlotterTest, TheFiveChartMenus) {
  const struct {
    int item;
    const char* screen;  // tests/screens/<screen>.dump
    std::string last;    // the item that goes back
  } menus[] = {
      {1, "plotter-vertical-bar-menu", "8"}, {2, "plotter-horizontal-bar-menu", "8"},
      {3, "plotter-stacked-bar-menu", "4"},  {4, "plotter-pie-menu", "6"},
      {5, "plotter-line-graph-menu", "4"},
  };
  for (const auto& m : menus) {
    TestMachine fresh;
    WriteAccounts(fresh, accounts);
    ScreenImage menu, main_after_f1, main_after_bang, main_after_last;
    // F1, "!" and the last item each go back to the main menu.
    fresh.keys()
        .Type(std::to_string(m.item) + "\r")
        .Capture(&menu)
        .Type("~")
        .Capture(&main_after_f1)
        .Type(std::to_string(m.item) + "\r!")
        .Capture(&main_after_bang)
        .Type(std::to_string(m.item) + "\r" + m.last + "\r")
        .Capture(&main_after_last)
        .Type("!");
    EXPECT_EQ(RunPlotter(fresh.machine()), 0) << m.screen << fresh.errors();
    SCOPED_TRACE(m.screen);
    testing::ExpectScreen(menu, std::string("tests/screens/") + m.screen + ".dump");  // the bar on item 1
    for (const ScreenImage* main : {&main_after_f1, &main_after_bang, &main_after_last})
      EXPECT_EQ(TextOf(*main, 4, 29, 18), "CHARTS - MAIN MENU");
    EXPECT_FALSE(fresh.process().started_program.has_value());
  }
}

TEST_F(PlotterTest, NoDataFiles) {
  tm.WriteFile("YEAR.dta", std::string(18, ' '));
  // The account files are not opened on this path: their absence does not
  // matter. The asset files are read first.
  for (const char* name : {"HEADS.dat", "bals.dta", "anals.dta"}) std::remove(tm.Path(name).c_str());
  ScreenImage notice;
  tm.keys().Capture(&notice).Type(" ");
  EXPECT_EQ(Run(), 0);
  ExpectStartedMain();
  testing::ExpectScreen(notice, "tests/screens/plotter-no-data-files.dump");
  EXPECT_EQ(tm.speaker().events.size(), 3u);        // Chirp

  // An absent year file or asset register ends the run with the error report.
  for (const char* name : {"YEAR.dta", "assets.dat"}) {
    TestMachine fresh;
    WriteAccounts(fresh, accounts);
    std::remove(fresh.Path(name).c_str());
    EXPECT_EQ(RunPlotter(fresh.machine()), 1) << name;
    EXPECT_NE(fresh.errors().find(name), std::string::npos) << fresh.errors();
    EXPECT_FALSE(fresh.process().started_program.has_value());
  }
}

TEST_F(PlotterTest, FindGraphicsModeTakesTheBestModeOfTheDisplay) {
  const struct {
    std::set<int> modes;
    int chart_mode;  // 0: none at all
  } displays[] = {
      {{1, 2, 7, 9, 12, 13}, 12},
      {{1, 2, 7}, 2},
      {{1, 4, 9, 10}, 10},
      {{3}, 3},
      {{}, 0},
  };
  for (const auto& d : displays) {
    TestMachine fresh;
    WriteAccounts(fresh, accounts);
    fresh.display().SetModes(d.modes);
    fresh.keys().Type("1\r3\r").Type(" ").Type("~!");
    const int status = RunPlotter(fresh.machine());
    SCOPED_TRACE(d.chart_mode);
    if (d.chart_mode == 0) {
      // "Graphics display necessary" at the cursor (behind the bar of item 3,
      // running on into the next row), and the end.
      EXPECT_EQ(status, 1);
      EXPECT_EQ(fresh.console().TextAt(10, 66, 15) + fresh.console().TextAt(11, 1, 11), "Graphics display necessary");
      EXPECT_FALSE(fresh.process().started_program.has_value());
      EXPECT_TRUE(fresh.display().shown().empty());
      continue;
    }
    EXPECT_EQ(status, 0) << fresh.errors();
    ASSERT_EQ(fresh.display().shown().size(), 1u);
    EXPECT_EQ(fresh.display().shown()[0].mode, d.chart_mode);
    // The probe went down from 13 to the best mode, then the chart mode.
    const std::vector<int>& asked = fresh.display().requested();
    const auto probe = std::find(asked.begin(), asked.end(), 13);
    ASSERT_NE(probe, asked.end());
    EXPECT_EQ(*(probe + 1), 12);
  }
}

TEST(WaitForDismissTest, AKeyOrTheRightButtonButNotTheLeft) {
  TestMachine tm;
  WriteAccounts(tm, Accounts{});
  Context c(tm.machine());
  Plotter p(c);
  p.chart.SetChartMode(12);

  // Left button pressed and released: the wait goes on; the right button
  // ends it.
  tm.keys().MouseButtons(1).Idle(2).MouseButtons(0).Idle(1).MouseButtons(2);
  WaitForDismiss(p);
  EXPECT_EQ(tm.keys().remaining(), 0u);
  EXPECT_EQ(tm.display().shown().size(), 1u);  // the chart was shown first
  // A right click leaves no button down for the menu that follows.
  EXPECT_FALSE(tm.mouse().Read().right());

  tm.keys().MouseButtons(1).Idle(3);
  EXPECT_THROW(WaitForDismiss(p), HarnessError);  // still waiting when the script ran out

  // An extended key is taken whole.
  tm.keys().Extended(scan::kDown);
  WaitForDismiss(p);
  EXPECT_THROW(tm.machine().keyboard.PollCode(), HarnessError);  // nothing left over
}

// Six fonts whose every character is a solid block two pixels wide, font k
// being 6 + k pixels tall.
std::vector<std::uint8_t> BlockFonts() {
  std::vector<testing::FontPlan> plans;
  for (int k = 1; k <= 6; ++k) {
    testing::FontPlan plan;
    plan.face = "Block " + std::to_string(k);
    plan.pixel_height = 6 + k;
    plan.ascent = 5 + k;
    plan.first_char = 32;
    plan.last_char = 255;
    for (int code = 33; code <= 255; ++code) plan.glyphs[code] = std::vector<std::string>(6 + k, "##");
    plan.glyphs[' '] = std::vector<std::string>(6 + k, "..");
    plans.push_back(plan);
  }
  return testing::BuildFontFile(plans);
}

TEST_F(PlotterTest, ChartTextsInTheFontsOfTheFontFile) {
  // Fonts 1 to 6 of the chart come from the first six fonts of the file, in
  // their order; a damaged file leaves the built-in fonts.
  std::vector<std::uint8_t> damaged = BlockFonts();
  damaged.resize(damaged.size() - 100);
  for (const auto& [file, from_file] : std::vector<std::pair<std::vector<std::uint8_t>, bool>>{
           {BlockFonts(), true}, {damaged, false}}) {
    TestMachine fresh;
    WriteAccounts(fresh, accounts);
    fresh.WriteFile("HELVB.FON", file);
    fresh.keys().Type("5\r1\r 4\r!");
    std::vector<Drawing> drawings;
    ASSERT_EQ(RunPlotterWatched(fresh, drawings), 0) << fresh.errors();
    ASSERT_EQ(fresh.display().shown().size(), 1u);
    const Drawing& d = drawings[0];
    const DrawnText* total = d.FindText("Total = \x9c 0");
    const DrawnText* title = d.FindText("Income for Year 1990/91");
    ASSERT_NE(total, nullptr);
    ASSERT_NE(title, nullptr);
    SCOPED_TRACE(from_file ? "font file" : "damaged font file");
    // "Total = £ 0": eleven characters two pixels wide, the first and the
    // last inked.
    EXPECT_EQ(total->ink.height() == 8 && total->ink.width() == 22, from_file);
    EXPECT_EQ(title->ink.height() == 10, from_file);
  }
}

}  // namespace
}  // namespace talmero
