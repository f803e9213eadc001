// The bar and column charts: one series each, vertical bars (columns) or
// horizontal bars, of the year's income and expenditure by category, one
// category month by month, total income or expenditure month by month, and
// the three asset values by asset category.
#pragma once

#include "plotter/plotter_context.h"

namespace talmero {

// Kinds 0 to 6; any other kind draws nothing and returns at once. Each chart
// ends with WaitForDismiss.
void DrawVerticalBars(Plotter& p, ChartSettings& settings, float kind);
void DrawHorizontalBars(Plotter& p, ChartSettings& settings, float kind);

}  // namespace talmero
