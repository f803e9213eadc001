// The chart component: business charts drawn with cairo on the framebuffer of
// the display's graphics mode, from a settings record that the program fills.
// Besides the pixels, every bar and text drawn goes into the component's
// record of the chart on the screen (drawing()), so that tests can check a
// chart without comparing pictures.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/display.h"
#include "graphics/font.h"

namespace talmero {

// Chart kinds.
inline constexpr int kHorizontalBarChart = 1;
inline constexpr int kVerticalBarChart = 2;
inline constexpr int kLineChart = 3;
inline constexpr int kScatterChart = 4;
inline constexpr int kPieChart = 5;

// Chart styles. Bar charts: several series side by side or stacked. Line
// charts: points joined by lines, or points only. Pie charts: slices with
// their percentages, or without.
inline constexpr int kSideBySide = 1;
inline constexpr int kStacked = 2;
inline constexpr int kLinesAndPoints = 1;
inline constexpr int kPointsOnly = 2;
inline constexpr int kPercentages = 1;
inline constexpr int kNoPercentages = 2;

// Justification of a title.
inline constexpr int kJustifyLeft = 1;
inline constexpr int kJustifyCentre = 2;
inline constexpr int kJustifyRight = 3;

// Line styles of grid lines and borders.
inline constexpr int kSolidLine = 1;
inline constexpr int kDashedLine = 2;
inline constexpr int kDottedLine = 3;

// Legend positions: to the right of the plot area, below it, or beside the
// plot in a box of its own that the plot area makes room for (in as many
// columns as the names need, so that long lists of full names fit).
inline constexpr int kLegendRight = 1;
inline constexpr int kLegendBottom = 2;
inline constexpr int kLegendBeside = 3;

struct ChartTitle {
  std::string text;  // PC character set; trailing blanks do not count for placing it
  int colour = 15;
  int font = 1;
  int justify = kJustifyCentre;
};

// A rectangle of the screen in pixels (left, top, right, bottom inclusive).
// All four 0 means: chosen by the component. After a chart is plotted, the
// chart area and the plot area hold the rectangles that were used.
struct ChartRegion {
  int left = 0, top = 0, right = 0, bottom = 0;
  int background = 0;
  bool border = false;
  int border_colour = 15;
  int border_style = kSolidLine;
  bool automatic() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
};

struct ChartAxis {
  bool grid = false;          // grid lines across the plot area at the ticks
  int grid_style = kSolidLine;
  ChartTitle title;           // the axis's title
  int colour = 15;            // the axis line, its ticks, grid lines and labels
  bool labelled = true;       // ticks or category names written beside the axis
  // The value scale: chosen from the data, or from minimum to maximum in
  // steps of interval.
  bool auto_scale = true;
  double minimum = 0, maximum = 0, interval = 0;
  // Shown beside the axis when the numbers at the ticks are written in
  // thousands or millions (its text is chosen by the component when empty).
  ChartTitle scale_title;
  int label_font = 1;         // font of the numbers and category names
};

struct ChartLegend {
  bool shown = true;          // for charts of several series, and pies
  int position = kLegendRight;
  int text_colour = 15;
  int font = 1;
  ChartRegion box{0, 0, 0, 0, 0, true, 15, kSolidLine};
};

struct ChartSettings {
  int kind = kVerticalBarChart;
  int style = kSideBySide;
  int data_font = 1;  // font of the marks of line and scatter charts
  // The colour and pattern of series k are those of the k + series_shift'th
  // style, so that a chart of part of a larger set of series (expenditure
  // alone of income and expenditure) gives each its look of the whole.
  int series_shift = 0;
  ChartTitle main_title;
  ChartTitle sub_title;
  ChartRegion chart_area;
  ChartRegion plot_area;
  ChartAxis horizontal_axis;
  ChartAxis vertical_axis;
  ChartLegend legend;
};

// The values of several series: for each category (from 1) the values of
// series 1 to series_count in a row, so that entry (category c, series k) is
// values[(c - 1) * series_count + k - 1]. Entries beyond the span read as 0.
struct SeriesTable {
  std::span<const float> values;
  int series_count = 0;
  float At(int category, int series) const {
    if (category < 1 || series < 1 || series > series_count) return 0;
    const std::size_t at = static_cast<std::size_t>(category - 1) * static_cast<std::size_t>(series_count) +
                           static_cast<std::size_t>(series - 1);
    return at < values.size() ? values[at] : 0;
  }
};

class ChartComponent {
 public:
  ChartComponent(Display& display, FontSet& fonts) : display_(display), fonts_(fonts) {}

  // Sets the display mode (0 for the text screen) and starts an empty
  // record. Returns false when the display cannot show it.
  bool SetChartMode(int mode);
  // Every setting to its default, with the kind and style given.
  static void ResetChartSettings(ChartSettings& settings, int kind, int style);

  // Draws a chart of one series: count values (and category labels) from the
  // start of the spans. Kinds: horizontal and vertical bars, lines.
  // The chart and plot areas used are written back into the settings.
  void PlotSeries(ChartSettings& settings, std::span<const std::string> labels, std::span<const float> values,
                  int count);

  // Draws a chart of series first to last of a table, count categories:
  // bars side by side or stacked (positive values up or to the right of the
  // axis, negative ones down or to the left, each from the axis), or one
  // line per series; every series in a colour and pattern of its own, named
  // in the legend by series_labels[k - 1] for series k. The areas used are
  // written back into the settings. Charts with a legend beside the plot
  // leave a band under the titles (down to 96 of 480 pixels) and one above
  // the bottom edge (from 398) to the program's own labels.
  void PlotSeriesSet(ChartSettings& settings, std::span<const std::string> labels, const SeriesTable& values,
                     int count, int first, int last, std::span<const std::string> series_labels);
  // Draws a pie of count slices, the first at the top and the others
  // clockwise, each in a colour and pattern of its own and named in the
  // legend. A slice whose explode flag is not 0 is drawn pulled out of the
  // pie. Style kPercentages writes each slice's share beside it. Negative
  // and zero values give no slice; a pie whose values are all zero is drawn
  // as an empty circle. The areas used are written back into the settings.
  void PlotPie(ChartSettings& settings, std::span<const std::string> labels, std::span<const float> values,
               std::span<const std::int16_t> explode, int count);

  // A text at pixel x, y (the top left of its first character cell) in a
  // font and a PC colour; PlaceTextUp reads upwards from x, y. A run of
  // underscores is a rule: in a built-in font it is one line as long as the
  // run is at 7 pixels a character (the width the labels are laid out for),
  // whatever the width of the font's own underscore.
  void PlaceText(int x, int y, std::string_view text, int font, int colour);
  void PlaceTextUp(int x, int y, std::string_view text, int font, int colour);

  FontSet& fonts() { return fonts_; }
  // What has been drawn since the last SetChartMode.
  const Drawing& drawing() const { return record_; }

 private:
  // Lays out with f (a layout of chart_layout.h given the sketch and the
  // screen) and paints what it added to the record.
  template <typename LayOut>
  void Draw(LayOut f);
  Display& display_;
  FontSet& fonts_;
  Drawing record_;
};

}  // namespace talmero
