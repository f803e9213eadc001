/*
 * Draws one pie with its total and the limit above which slices are pulled out. The kind selects a
 * row of tables, total, divisor and wording, and the rest of the code is the same for each pie.
 * Pull-out flags live in the shared Plotter and are written just before plotting, so they outlast
 * the call.
 */
#include "plotter/pie_charts.h"

namespace talmero {

namespace {

// One pie's data. The spans only view the tables of the Plotter, so those must stay unchanged
// while the pie is in use.
struct PieKind {
  std::span<const std::string> labels;
  std::span<const float> values;
  float total;
  float divisor;  // slices above total / divisor are pulled out
  const char* title;
  const char* total_label;
  int threshold_x;
};

}  // namespace

void DrawPieChart(Plotter& p, ChartSettings& s, float kind) {
  const ChartTables& t = p.tables;
  ChartComponent::ResetChartSettings(s, kPieChart, kPercentages);
  s.main_title.colour = 12;
  s.main_title.font = 4;
  s.plot_area.background = 0;
  s.plot_area.border = true;
  s.chart_area.background = 2;
  s.chart_area.border = true;
  s.legend.position = kLegendBeside;
  s.legend.box.background = 0;
  s.legend.box.border = true;

  PieKind pie;
  if (kind == 1)
    pie = {t.IncomeNames.all(), t.IncomeTotals.all(), t.TotalIncome, 5, "Income for Year ", "Total Income = \x9c", 280};
  else if (kind == 2)
    pie = {t.ExpenseNames.all(), t.ExpenseTotals.all(), t.TotalExpense, 10, "Expenditure for Year ",
           "Total Expenditure = \x9c", 280};
  else if (kind == 3)
    pie = {t.AssetCategoryNames.all(), t.AssetCost.all(), t.TotalAssetCost, 5, "Original Cost ", "Total Cost = \x9c", 320};
  else if (kind == 4)
    pie = {t.AssetCategoryNames.all(), t.AssetReplacement.all(), t.TotalReplacement, 5, "Replacement Cost ",
           "Total Cost = \x9c", 320};
  else if (kind == 5)
    pie = {t.AssetCategoryNames.all(), t.AssetToday.all(), t.TotalToday, 5, "Value To-day ", "Total Cost = \x9c", 320};
  else
    return;

  // Slices strictly above the threshold are pulled out; the flags beyond
  // this pie's slices keep what an earlier pie left in them.
  const int n = static_cast<int>(pie.values.size());
  // An income total of 1000 with divisor 5 gives 200: a slice of 200 stays in, 300 comes out. With
  // a total of 0 the threshold is 0, and empty slices stay in.
  const float threshold = pie.total / pie.divisor;
  // Flags count from 1 and values from 0, hence the i - 1.
  for (int i = 1; i <= n; ++i) p.ExplodeFlags(i) = pie.values[static_cast<std::size_t>(i - 1)] > threshold ? -1 : 0;

  s.main_title.text = MainTitle(pie.title + p.YearLabel);
  // Only the first n flags are passed, to match the labels and values in length.
  p.chart.PlotPie(s, pie.labels, pie.values, p.ExplodeFlags.all().first(static_cast<std::size_t>(n)), n);
  p.chart.PlaceText(25, 44, pie.total_label + AmountText(pie.total), 2, 12);
  // The slices were compared with the exact threshold, not with this text: 123.4 is shown as 123.
  p.chart.PlaceText(pie.threshold_x, 44, "Values >\x9c" + AmountText(threshold) + " are Exploded", 2, 12);
  WaitForDismiss(p);
}

}  // namespace talmero
