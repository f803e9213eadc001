// What the charts program keeps for its whole run: the shared context, the
// chart tables, the year label of the titles, the font set, the chart
// component and its settings record. The routines of the program frame that
// the chart builders call are declared here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/frame.h"
#include "graphics/chart.h"
#include "graphics/font.h"
#include "plotter/chart_data.h"
#include "plotter/plotter.h"

namespace talmero {

struct Plotter {
  explicit Plotter(Context& context) : c(context), chart(context.machine.display, fonts) {}
  Context& c;
  ChartTables tables;
  std::string YearLabel;  // YEAR.dta record 1, all 9 characters
  FontSet fonts;
  ChartComponent chart;
  ChartSettings settings;
  // Set when the user left a chart's category chooser with F1: the chart
  // menu gives way to the main menu.
  bool back_to_main_menu = false;
  // Which slices of a pie are pulled out (-1) and which are not (0). Each
  // pie sets the entries of its slices; the others keep their values.
  Table<std::int16_t, 30> ExplodeFlags;
  // Told of every chart shown; may be empty.
  ChartWatcher watcher;
};

// Tries the display modes from 13 down; the chart mode for the best one.
// Without any graphics mode: "Graphics display necessary" and the end.
int FindGraphicsMode(Plotter& p);
// Waits until a key is pressed (and discards it) or the right mouse button is
// down; the left button does not end the wait.
void WaitForDismiss(Plotter& p);
// Text mode, the category chooser, the graphics mode again and
// CategoryMonths for the category chosen; the category. Nothing when the user
// left the chooser with F1 (back_to_main_menu is then set).
std::optional<int> PrepareCategoryChart(Plotter& p, const std::string& title);
// The category chooser: the category chosen (1 to 30), or nothing after F1.
std::optional<int> ChooseCategory(Plotter& p, const std::string& title);

// The main title field: 70 characters, padded with blanks or cut.
std::string MainTitle(const std::string& text);
// "Total = £" and the amount.
std::string TotalLabel(float amount);

}  // namespace talmero
