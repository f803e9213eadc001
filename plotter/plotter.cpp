/*
 * Runs the charts program as nested text menus. RunCharts loads tables, fonts and the year label
 * into one Plotter, MainMenu picks a ChartMenu through MenuOf, and ChartMenuLoop turns the chosen
 * item into a kind that RunChart hands to the menu's builder. A builder that needs a category
 * calls back into PrepareCategoryChart, which swaps to text mode for the chooser and reports F1
 * through back_to_main_menu. Builders and menus share the display mode, the settings record and
 * that flag, so each pass of a menu returns to text mode before it draws.
 */
#include "plotter/plotter.h"

#include <cmath>
#include <optional>
#include <vector>

#include "common/amount.h"
#include "common/highlight_menu.h"
#include "common/screen_kit.h"
#include "common/transactions.h"
#include "plotter/bar_charts.h"
#include "plotter/line_graphs.h"
#include "plotter/pie_charts.h"
#include "plotter/plotter_context.h"
#include "plotter/stacked_charts.h"

namespace talmero {

namespace {

constexpr char kFontFile[] = "HELVB.FON";
// Bytes 18 and 19 hex show as the up and down arrows in the PC character set.
const std::string kPrompt = std::string(" \x18\x19") + " Pgup, Pgdn OR Enter number - and press RETURN ";

using ChartBuilder = void (*)(Plotter&, ChartSettings&, float);

struct MenuLine {
  int row;
  const char* text;
};

// A chart menu held as data, so that one loop serves all five. Items 1 to last_item - 1 draw a
// chart, and last_row must be the row of the final line because it is the bottom limit given to
// the highlight bar.
struct ChartMenu {
  const char* title;
  int title_col;
  std::vector<MenuLine> lines;
  int last_item;  // N: the "Return to Main Menu" item
  int last_row;   // B
  ChartBuilder builder;
  // Builders number their kinds from different bases: with -1, item 1 of a bar menu becomes kind
  // 0; with 0, item 1 of the pie menu stays kind 1.
  int kind_offset;  // kind = item + kind_offset
};

// The numbers in the texts are the item numbers the user types, so they must agree with the kinds
// of both bar chart builders. Row 13 is a heading without a number and does not count towards
// last_item.
const std::vector<MenuLine> kBarLines = {
    {8, " Income and Expenditure ........................ 1 "},
    {9, " Month by month analysis of Specific Category .. 2 "},
    {10, " Month by month analysis of Total Income ....... 3 "},
    {11, " Month by month analysis of Total Expenditure .. 4 "},
    {13, " Distribution of Assets "},
    {14, "                 Original Cost ................. 5 "},
    {15, "                 Replacement Cost .............. 6 "},
    {16, "                 Value To-day .................. 7 "},
};

// Takes the lines by value, so kBarLines stays as it is and each bar menu gets its own copy with
// its own last line.
std::vector<MenuLine> WithLast(std::vector<MenuLine> lines, MenuLine last) {
  lines.push_back(last);
  return lines;
}

// Takes a main menu item from 1 to 5 and does not check it; MainMenu sorts out other values first.
// The table is built on the first call and lives to the end of the run, so the reference stays
// good.
const ChartMenu& MenuOf(int item) {
  static const ChartMenu kMenus[] = {
      {"Vertical Bar Charts", 28, WithLast(kBarLines, {18, " Return to Main Menu ........................... 8 "}), 8,
       18, DrawVerticalBars, -1},
      {"Horizontal Bar Charts", 28, WithLast(kBarLines, {18, " Return to Main Menu ........................... 8"}),
       8, 18, DrawHorizontalBars, -1},
      {"Stacked Bar Charts", 28,
       {{8, " Income and Expenditure ........................ 1 "},
        {10, " Month by month analysis of Total Income ....... 2 "},
        {11, " Month by month analysis of Total Expenditure .. 3"},
        {15, " Return to Main Menu ........................... 4 "}},
       4, 15, DrawStackedChart, -1},
      {"Pie Charts", 33,
       {{8, " Income as Percentages ......................... 1 "},
        {9, " Expenditure as Percentages .................... 2 "},
        {11, " Distribution of Assets "},
        {12, "                 Original Cost ................. 3 "},
        {13, "                 Replacement Cost .............. 4 "},
        {14, "                 Value To-day .................. 5 "},
        {18, " Return to Main Menu ........................... 6"}},
       6, 18, DrawPieChart, 0},
      {"Line Graphs", 33,
       {{8, " Income Month by Month ......................... 1 "},
        {9, " Expenditure Month by Month .................... 2 "},
        {10, " Monthly analysis of Specific Category ......... 3 "},
        {15, " Return to Main Menu ........................... 4"}},
       4, 15, DrawLineGraph, 0},
  };
  return kMenus[item - 1];
}

void DrawMenuFrame(Plotter& p, int title_col, const char* title) {
  const SettingsRecord& s = p.c.Settings;
  DrawBox(p.c, 2, 11, 56, 25, s.NormalFore, s.NormalBack);
  WriteAt(p.c, 4, title_col, title, s.TitleFore, s.TitleBack);
}

void NoData(Plotter& p) {
  const SettingsRecord& s = p.c.Settings;
  Chirp(p.c);
  DrawBox(p.c, 8, 28, 20, 15, s.MessageFore, s.MessageBack);
  WriteAt(p.c, 10, 32, "NO DATA FILES", s.MessageFore, s.MessageBack);
  WriteAt(p.c, 11, 32, "Press any key", p.c.HighlightFore, s.MessageBack);
  WaitForKey(p.c);
  ReturnToMain(p.c);
}

// Leaves a blank text screen behind. The colour is set before Clear so that the cleared cells take
// 7 on 0.
[[noreturn]] void EndAndCloseFiles(Plotter& p) {
  p.chart.SetChartMode(0);
  p.c.screen.SetColour(7, 0);
  p.c.screen.Clear();
  p.c.machine.process.Exit(0);
  std::terminate();  // Exit never returns
}

// The probe leaves the display in whichever mode it accepted, which need not be the chart mode: a
// display that accepts 13 is then set to 12. The builder draws and also waits for the user, so its
// return means the chart is finished with.
void RunChart(Plotter& p, ChartBuilder builder, float kind) {
  const int mode = FindGraphicsMode(p);
  p.chart.SetChartMode(mode);
  builder(p, p.settings, kind);
}

// One chart menu, shown again after each chart, until the user goes back to
// the main menu.
void ChartMenuLoop(Plotter& p, const ChartMenu& menu) {
  const SettingsRecord& s = p.c.Settings;
  for (;;) {
    // The menu stands on a cleared screen, as after the PC's switch of
    // display mode: the category chooser of the last chart leaves nothing
    // behind it.
    p.chart.SetChartMode(0);
    ClearScreen(p.c);
    DrawMenuFrame(p, menu.title_col, menu.title);
    for (const MenuLine& line : menu.lines) WriteAt(p.c, line.row, 16, line.text, s.NormalFore, s.NormalBack);
    WriteAt(p.c, 24, 16, kPrompt, s.MessageFore, s.MessageBack);
    p.c.screen.SetColour(s.NormalFore, s.NormalBack);
    const MenuChoice choice =
        HighlightMenu(p.c, {.first = {.left = 17, .top = 8, .bottom = menu.last_row, .last = menu.last_item},
                            .width = 49,
                            .fore = s.NormalFore,
                            .back = s.NormalBack});
    if (choice.abandoned()) return;
    const int item = choice.number();
    // The last item goes back, and so does a number outside the menu. In the pie menu, where
    // last_item is 6, items 1 to 5 go on to a chart.
    if (item < 1 || item >= menu.last_item) return;
    // Cleared before each chart, since PrepareCategoryChart only sets it; an F1 from an earlier
    // chart would otherwise end this menu after the next one.
    p.back_to_main_menu = false;
    RunChart(p, menu.builder, static_cast<float>(item + menu.kind_offset));
    if (p.back_to_main_menu) return;
  }
}

void MainMenu(Plotter& p) {
  const SettingsRecord& s = p.c.Settings;
  for (;;) {
    p.chart.SetChartMode(0);
    ClearScreen(p.c);
    // F1 types "~" from here on. The chart menus and the category chooser rely on this too.
    p.c.keys.ProgramFunctionKey(1, "~");
    DrawMenuFrame(p, 29, "CHARTS - MAIN MENU");
    const MenuLine lines[] = {
        {8, "Vertical Bar Charts .................... 1"},     {9, "Horizontal Bar Charts .................. 2"},
        {10, "Stacked Bar Graphs ..................... 3"},     {11, "Pie Charts ............................. 4"},
        {12, "Line Graphs ............................ 5"},     {18, "Return to Accounts Menu ................ 6"},
        {20, "End and Close Files .................... 7"},
    };
    for (const MenuLine& line : lines) WriteAt(p.c, line.row, 20, line.text, s.NormalFore, s.NormalBack);
    WriteAt(p.c, 24, 16, kPrompt, s.MessageFore, s.MessageBack);
    const MenuChoice choice = HighlightMenu(
        p.c, {.first = {.left = 20, .top = 8, .bottom = 20, .last = 7}, .width = 42, .fore = s.NormalFore, .back = s.NormalBack});
    // F1 counts as item 6, the way back to the accounts menu.
    const int item = choice.abandoned() ? 6 : choice.number();
    // Item 6 must not come back from this call: the next test would take it for an item above 5
    // and end the program.
    if (item == 6) ReturnToMain(p.c);
    if (item < 1 || item > 5) EndAndCloseFiles(p);
    ChartMenuLoop(p, MenuOf(item));
  }
}

void RunCharts(Context& c, const ChartWatcher& watcher) {
  StartUp(c, FunctionKeys::kNone, LockKind::kShared);
  // Pictures of the charts are as private as the set: they take the
  // permission bits and group of accs.dta (the umask without it).
  if (const FileFacts facts = c.files.Facts(kTransactionsFile, true); facts.kind == FileFacts::Kind::kRegular)
    c.machine.display.SetPicturePrivacy(facts.mode, facts.group);
  Plotter p(c);
  p.watcher = watcher;
  // The assets are loaded before the year is checked and the accounts after it, so a set without a
  // year label never has its account files opened.
  LoadChartData(c.files, p.tables, ChartDataHalf::kAssets);
  // The file has to be registered before LoadFontSet picks fonts 1 to 6 from it. If it is damaged,
  // the charts use the built-in fonts.
  p.fonts.RegisterFontFile(c.files, kFontFile);
  p.fonts.LoadFontSet("n1/n2/n3/n4/n5/n6");
  p.fonts.SetTextMapping(kMapPcCharacters);
  {
    RecordFile year = c.files.OpenRecords(kYearFile, OpenMode::kReadOnly, kYearRecordLength);
    p.YearLabel = ReadYearRecord(year, 1);
    year.Close();
  }
  if (!HoldsAccounts(p.YearLabel)) NoData(p);
  LoadChartData(c.files, p.tables, ChartDataHalf::kAccounts);
  MainMenu(p);
}

}  // namespace

// Shows the thirty categories in two columns of fifteen and asks until it gets a valid number or
// F1. It expects text mode, which PrepareCategoryChart sets beforehand.
std::optional<int> ChooseCategory(Plotter& p, const std::string& title) {
  Context& c = p.c;
  const SettingsRecord& s = c.Settings;
  ClearScreen(c);
  DrawBox(c, 1, 10, 60, 25, s.NormalFore, s.NormalBack);
  c.screen.HideCursor();
  WriteAt(c, 3, 23, title, s.TitleFore, s.TitleBack);
  for (int i = 1; i <= 30; ++i) {
    // Both columns cover rows 5 to 19: category 15 lands on row 19, category 16 on row 5 and
    // category 30 on row 19. The bounds given to HighlightMenu below must match.
    const int row = i <= 15 ? i + 4 : i - 11;
    const int col = i <= 15 ? 17 : 42;
    const std::string number = " " + std::to_string(i);
    const std::string& name = p.tables.CategoryNames(i);
    // The letters of INCOME run down beside the six income categories. Letter, blank, rule and
    // blank fill columns 14 to 17, so the name starts in column 18, as it does further down after
    // one leading blank. Numbers below 10 get an extra blank to line up with those of two digits.
    if (i <= 6)
      WriteAt(c, row, 14, std::string(1, "INCOME"[i - 1]) + " \xB3 " + name + " " + number + " ", s.NormalFore,
              s.NormalBack);
    else if (i <= 9)
      WriteAt(c, row, col, " " + name + " " + number + " ", s.NormalFore, s.NormalBack);
    else
      WriteAt(c, row, col, " " + name + number + " ", s.NormalFore, s.NormalBack);
  }
  for (;;) {
    c.screen.ShowCursor();
    WriteAt(c, 21, 26, " Choose the Account you wish ", s.MessageFore, s.MessageBack);
    WriteAt(c, 22, 26, " to access and press  RETURN ", s.MessageFore, s.MessageBack);
    WriteAt(c, 23, 26, "    F1:  to return to Menu   ", s.MessageFore, s.MessageBack);
    const MenuChoice choice = HighlightMenu(c, {.first = {.left = 18, .top = 5, .bottom = 19, .last = 15},
                                                .second = MenuColumn{.left = 43, .top = 5, .bottom = 19, .last = 30},
                                                .width = 23,
                                                .fore = s.NormalFore,
                                                .back = s.NormalBack});
    if (choice.abandoned()) return std::nullopt;
    const int category = choice.number();
    // A number outside 1 to 30 sounds the chirp and asks again, so callers can index the category
    // tables with the result unchecked.
    if (category <= 0 || category >= 31) {
      Chirp(c);
      continue;
    }
    c.screen.SetColour(s.NormalFore, s.NormalBack);
    return category;
  }
}

// Called by a builder when RunChart has already set a graphics mode, hence the switch to text and
// back. After F1 the display stays in text mode, so the builder must return without drawing.
std::optional<int> PrepareCategoryChart(Plotter& p, const std::string& title) {
  p.chart.SetChartMode(0);
  const std::optional<int> category = ChooseCategory(p, title);
  if (!category) {
    p.back_to_main_menu = true;
    return std::nullopt;
  }
  // The mode is probed again because the chooser has replaced the one RunChart set.
  const int mode = FindGraphicsMode(p);
  p.chart.SetChartMode(mode);
  BuildCategoryMonths(p.tables, *category);
  return category;
}

// An empty watcher is allowed; WaitForDismiss tests it before calling.
int RunPlotter(Machine& machine) { return RunPlotterWith(machine, ChartWatcher{}); }

int RunPlotterWith(Machine& machine, const ChartWatcher& watcher) {
  return RunProgram(machine, "plotter", [&watcher](Context& c) { RunCharts(c, watcher); });
}

}  // namespace talmero
