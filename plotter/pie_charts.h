// The pie charts: the year's income among the income categories, its
// expenditure among the expenditure categories, and the three asset values
// among the asset categories; slices large beside the whole pulled out.
#pragma once

#include "plotter/plotter_context.h"

namespace talmero {

// Kinds 1 to 5; any other kind draws nothing and returns at once. Each chart
// ends with WaitForDismiss.
void DrawPieChart(Plotter& p, ChartSettings& settings, float kind);

}  // namespace talmero
