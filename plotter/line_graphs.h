// The line graphs: total income, total expenditure or one category, month
// by month from April to March.
#pragma once

#include "plotter/plotter_context.h"

namespace talmero {

// Kinds 1 to 3. Each graph ends with WaitForDismiss; then, and for any other
// kind at once, the display goes back to text mode.
void DrawLineGraph(Plotter& p, ChartSettings& settings, float kind);

}  // namespace talmero
