// The stacked bar charts: for each month from April to March one bar of a
// segment per category, for all 30 categories, the 6 income categories or
// the 24 expenditure categories, with a legend of their names.
#pragma once

#include <array>

#include "plotter/plotter_context.h"

namespace talmero {

// Fiscal position p (1 to 12, April first) by series (category) c, in the
// layout the chart component takes for several series.
template <int Series>
struct FiscalTable {
  std::array<float, 12 * Series> entries{};
  float& operator()(int p, int c) { return entries[static_cast<std::size_t>((p - 1) * Series + c - 1)]; }
  float operator()(int p, int c) const { return entries[static_cast<std::size_t>((p - 1) * Series + c - 1)]; }
  SeriesTable view() const { return SeriesTable{entries, Series}; }
};

// Every category's amount by month, signs kept.
FiscalTable<30> FiscalAnalysis(const ChartTables& t);
// The income categories' amounts, signs kept.
FiscalTable<6> FiscalIncome(const ChartTables& t);
// The expenditure categories' amounts with the sign reversed, so that
// spending is positive; series e is category e + 6.
FiscalTable<24> FiscalExpense(const ChartTables& t);

// Kinds 0 to 2; any other kind draws nothing and returns at once. Each chart
// ends with WaitForDismiss.
void DrawStackedChart(Plotter& p, ChartSettings& settings, float kind);

}  // namespace talmero
