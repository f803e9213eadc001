/*
 * Turns the tables in the Plotter into one finished chart on the screen. Both public functions go
 * through DrawBars, and the Layout they pass sets the orientation and the place of the single
 * total. DrawBars fills the caller's settings, chooses labels, values and total by kind, plots the
 * series, then adds the text and waits. The tables must be loaded beforehand, and the settings are
 * changed even when no chart follows.
 */
#include "plotter/bar_charts.h"

#include <cmath>

#include "platform/exact_maths.h"

namespace talmero {

namespace {

struct Layout {
  bool vertical;
  int label_x;  // where the one total of kinds 1 to 6 goes (y = 44)
};

// The kind is compared as a float with whole numbers, so 2.5 matches no branch and is not rounded
// to a neighbour.
void DrawBars(Plotter& p, ChartSettings& s, float kind, const Layout& layout) {
  ChartTables& t = p.tables;
  // Comes before the assignments below, so that they are applied on top of the reset settings.
  ChartComponent::ResetChartSettings(s, layout.vertical ? kVerticalBarChart : kHorizontalBarChart, kSideBySide);
  s.main_title.text = MainTitle("Income and Expenditure for Year " + p.YearLabel);
  s.main_title.colour = 12;
  s.main_title.font = 4;
  s.plot_area.background = 9;
  s.chart_area.background = 2;
  s.chart_area.border = true;
  s.horizontal_axis.scale_title.justify = kJustifyCentre;
  s.horizontal_axis.scale_title.font = 2;
  s.vertical_axis.grid_style = 1;
  // The value axis takes the grid and the "Pounds" title: vertical for columns, horizontal for
  // bars. The category axis has colour 8 and no grid.
  if (layout.vertical) {
    s.horizontal_axis.colour = 8;
    s.horizontal_axis.grid = false;
    s.vertical_axis.grid = true;
    s.vertical_axis.title.text = "Pounds";
  } else {
    s.horizontal_axis.colour = 1;
    s.horizontal_axis.grid = true;
    s.horizontal_axis.title.text = "Pounds";
    s.vertical_axis.grid = false;
    s.vertical_axis.colour = 8;
  }

  const std::string& year = p.YearLabel;
  // Views into the tables, not copies; count has to match the length of the table chosen.
  std::span<const std::string> labels;
  std::span<const float> values;
  int count = 0;
  float total = 0;
  if (kind == 0) {
    labels = t.CategoryNames.all();
    values = t.CategoryTotals.all();
    count = 30;
  } else if (kind == 1) {
    // Must run before CategoryMonths and its sum are read below, since it builds them. Without a
    // category the chart is given up.
    const std::optional<int> category = PrepareCategoryChart(p, "Column Chart");
    if (!category) return;
    s.main_title.text = MainTitle(t.CategoryNames(*category) + " " + year);
    labels = t.MonthNames.all();
    values = t.CategoryMonths.all();
    count = 12;
    total = t.CategoryMonthsSum;
  } else if (kind == 2) {
    s.main_title.text = MainTitle("Income for Year " + year);
    labels = t.MonthNames.all();
    values = t.MonthlyIncome.all();
    count = 12;
    total = t.TotalIncome;
  } else if (kind == 3) {
    s.main_title.text = MainTitle("Expenditure for Year " + year);
    labels = t.MonthNames.all();
    values = t.MonthlyExpense.all();
    count = 12;
    total = t.TotalExpense;
  } else if (kind == 4 || kind == 5 || kind == 6) {
    const char* titles[] = {"Assets - Original Cost ", "Assets - Replacement Values ", "Value To-day "};
    const Table<float, 20>* tables[] = {&t.AssetCost, &t.AssetReplacement, &t.AssetToday};
    const float totals[] = {t.TotalAssetCost, t.TotalReplacement, t.TotalToday};
    // Kinds 4, 5 and 6 become indexes 0, 1 and 2, shared by the three arrays above.
    const int i = static_cast<int>(kind) - 4;
    s.main_title.text = MainTitle(titles[i] + year);
    labels = t.AssetCategoryNames.all();
    values = tables[i]->all();
    count = 20;
    total = totals[i];
  } else {
    return;
  }

  p.chart.PlotSeries(s, labels, values, count);
  if (kind != 0) {
    p.chart.PlaceText(layout.label_x, 44, TotalLabel(total), 2, 12);
  } else if (layout.vertical) {
    // One "_" for every 7 pixels of height: 300 pixels give 42.86, so 43 characters. A negative
    // length is held at 0, as the conversion to size_t would make it enormous.
    const int length = static_cast<int>(RoundHalfEven((s.plot_area.bottom - s.plot_area.top) / 7.0));
    p.chart.PlaceTextUp(171, s.plot_area.bottom, std::string(static_cast<std::size_t>(std::max(0, length)), '_'), 2, 8);
    p.chart.PlaceText(100, 344, "INCOME", 2, 12);
    p.chart.PlaceText(350, 44, "EXPENDITURE", 2, 12);
    p.chart.PlaceText(75, 358, TotalLabel(t.TotalIncome), 2, 12);
    p.chart.PlaceText(350, 58, TotalLabel(t.TotalExpense), 2, 12);
  } else {
    const int length = static_cast<int>(RoundHalfEven((s.plot_area.right - s.plot_area.left) / 7.0));
    p.chart.PlaceText(s.plot_area.left, 102, std::string(static_cast<std::size_t>(std::max(0, length)), '_'), 2, 8);
    p.chart.PlaceText(190, 80, "INCOME", 2, 12);
    p.chart.PlaceText(415, 230, "EXPENDITURE", 2, 12);
    p.chart.PlaceText(190, 94, "Total =   \x9c" + AmountText(t.TotalIncome), 2, 12);
    p.chart.PlaceText(415, 244, TotalLabel(t.TotalExpense), 2, 12);
  }
  WaitForDismiss(p);
}

}  // namespace

void DrawVerticalBars(Plotter& p, ChartSettings& settings, float kind) { DrawBars(p, settings, kind, {true, 75}); }

void DrawHorizontalBars(Plotter& p, ChartSettings& settings, float kind) { DrawBars(p, settings, kind, {false, 450}); }

}  // namespace talmero
