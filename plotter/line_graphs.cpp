/*
 * Draws one graph of twelve monthly values with its title and total. The settings are reset first
 * and then filled in, the kind picks title, values and total together, and one shared block plots
 * them and waits. When no kind matches or the chooser yields no category, that block is skipped,
 * but the switch back to text mode still runs.
 */
#include "plotter/line_graphs.h"

namespace talmero {

void DrawLineGraph(Plotter& p, ChartSettings& s, float kind) {
  ChartTables& t = p.tables;
  ChartComponent::ResetChartSettings(s, kLineChart, kLinesAndPoints);
  s.main_title.colour = 12;
  s.main_title.font = 4;
  s.plot_area.background = 9;
  s.plot_area.border = true;
  s.plot_area.border_colour = 1;
  s.data_font = 4;
  s.chart_area.background = 2;
  s.chart_area.border = true;
  s.chart_area.border_colour = 1;
  s.horizontal_axis.colour = 8;
  s.horizontal_axis.scale_title.justify = kJustifyCentre;
  s.horizontal_axis.scale_title.font = 2;
  s.vertical_axis.title.text = "Pounds";
  s.vertical_axis.grid = true;
  s.vertical_axis.grid_style = 1;
  s.vertical_axis.colour = 8;
  s.legend.text_colour = 3;
  p.fonts.SetFontTextColour(1);

  const std::string& year = p.YearLabel;
  bool draw = true;
  std::span<const float> values;
  float total = 0;
  if (kind == 1) {
    s.main_title.text = MainTitle("Income for Year " + year);
    // Points and total come from different tables, so the label need not equal the sum of the
    // plotted months. With months adding up to 1350 in magnitude signs aside, and year totals of
    // 1234.99 and 50, the label reads 1284.
    values = t.MonthlyIncome.all();
    total = t.TotalIncome;
  } else if (kind == 2) {
    s.main_title.text = MainTitle("Expenditure for Year " + year);
    values = t.MonthlyExpense.all();
    total = t.TotalExpense;
  } else if (kind == 3) {
    // F1 in the chooser: back to the main menu, nothing drawn.
    const std::optional<int> category = PrepareCategoryChart(p, "Line Graph");
    // Must be tested before the category is dereferenced below; an empty optional leaves values
    // empty and total 0, which are then never plotted.
    draw = category.has_value();
    if (draw) {
      s.main_title.text = MainTitle(t.CategoryNames(*category) + " " + year);
      values = t.CategoryMonths.all();
      total = t.CategoryMonthsSum;
    }
  } else {
    draw = false;
  }
  if (draw) {
    p.chart.PlotSeries(s, t.MonthNames.all(), values, 12);
    p.chart.PlaceText(75, 44, TotalLabel(total), 2, 12);
    WaitForDismiss(p);
  }
  p.c.machine.display.SetMode(0);
}

}  // namespace talmero
