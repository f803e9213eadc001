/*
 * Draws the stacked bar charts of income and expenditure by month. DrawStackedChart sets up the
 * shared settings record, has one of the Fiscal functions copy the monthly analysis into a table
 * of twelve months by series, plots it, places the totals and waits for the user.
 */
#include "plotter/stacked_charts.h"

namespace talmero {

// Row p is the p-th month of the fiscal year, which FiscalMonth turns into the calendar month that
// MonthAnalysis expects. Amounts keep their sign.
FiscalTable<30> FiscalAnalysis(const ChartTables& t) {
  FiscalTable<30> table;
  for (int p = 1; p <= 12; ++p)
    for (int c = 1; c <= 30; ++c) table(p, c) = t.MonthAnalysis(FiscalMonth(p), c);
  return table;
}

FiscalTable<6> FiscalIncome(const ChartTables& t) {
  FiscalTable<6> table;
  for (int p = 1; p <= 12; ++p)
    for (int c = 1; c <= 6; ++c) table(p, c) = t.MonthAnalysis(FiscalMonth(p), c);
  return table;
}

// Column e holds category e + 6, so columns 1 to 24 are categories 7 to 30. The sign is turned: an
// amount of -120 in category 7 becomes 120 in column 1 and stacks upwards.
FiscalTable<24> FiscalExpense(const ChartTables& t) {
  FiscalTable<24> table;
  for (int p = 1; p <= 12; ++p)
    for (int e = 1; e <= 24; ++e) table(p, e) = -t.MonthAnalysis(FiscalMonth(p), e + 6);
  return table;
}

// The menu passes kinds 0 to 2 as small whole floats, so comparing them for equality is exact.
void DrawStackedChart(Plotter& p, ChartSettings& s, float kind) {
  const ChartTables& t = p.tables;
  const std::string& year = p.YearLabel;
  // All charts share this record, so it is reset before any field is set.
  ChartComponent::ResetChartSettings(s, kVerticalBarChart, kStacked);
  s.main_title.text = MainTitle("Income and Expenditure for Year " + year);
  s.main_title.colour = 12;
  s.main_title.font = 4;
  s.plot_area.background = 9;
  s.chart_area.background = 2;
  s.chart_area.border = true;
  s.horizontal_axis.colour = 8;
  s.horizontal_axis.scale_title.justify = kJustifyCentre;
  s.horizontal_axis.scale_title.font = 2;
  s.horizontal_axis.grid = false;
  s.vertical_axis.grid = true;
  s.vertical_axis.grid_style = 1;
  s.vertical_axis.title.text = "Pounds";
  s.legend.position = kLegendBeside;
  s.legend.box.background = 0;
  s.legend.box.border = true;

  if (kind == 0) {
    const FiscalTable<30> table = FiscalAnalysis(t);
    p.chart.PlotSeriesSet(s, t.MonthNames.all(), table.view(), 12, 1, 30, t.CategoryNames.all());
    p.chart.PlaceText(100, 65, "INCOME", 2, 12);
    p.chart.PlaceText(100, 400, "EXPENDITURE", 2, 12);
    p.chart.PlaceText(100, 79, TotalLabel(t.TotalIncome), 2, 12);
    p.chart.PlaceText(100, 414, TotalLabel(t.TotalExpense), 2, 12);
  } else if (kind == 1) {
    const FiscalTable<6> table = FiscalIncome(t);
    // Replaces the combined title set above, and must do so before the plot call reads the
    // settings.
    s.main_title.text = MainTitle("Income for Year " + year);
    p.chart.PlotSeriesSet(s, t.MonthNames.all(), table.view(), 12, 1, 6, t.IncomeNames.all());
    p.chart.PlaceText(75, 44, TotalLabel(t.TotalIncome), 2, 12);
  } else if (kind == 2) {
    const FiscalTable<24> table = FiscalExpense(t);
    s.main_title.text = MainTitle("Expenditure for Year " + year);
    // Each category in its colour and pattern of the chart of all thirty.
    s.series_shift = 6;
    p.chart.PlotSeriesSet(s, t.MonthNames.all(), table.view(), 12, 1, 24, t.ExpenseNames.all());
    p.chart.PlaceText(75, 44, TotalLabel(t.TotalExpense), 2, 12);
  } else {
    // An unknown kind returns at once, with no chart to wait for.
    return;
  }
  // Shows the finished picture and holds it; without the wait, ChartMenuLoop would switch straight
  // back to text mode.
  WaitForDismiss(p);
}

}  // namespace talmero
