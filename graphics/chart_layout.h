// The layout of the chart component: from the settings and the data to the
// complete drawing record (every mark with its place, colour and pattern),
// without touching a pixel. The painter (chart_painter.h) then puts the
// record's marks on the screen. Not for use outside the component.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/chart.h"
#include "graphics/chart_kit.h"
#include "graphics/drawing.h"
#include "graphics/font.h"

namespace talmero::chart_kit {

// The screen a chart is laid out for: its size in pixels and how many
// colours its mode has (which decides what stands out from what).
struct Screen {
  int width = 0;
  int height = 0;
  int colours = 16;
};

// Adds marks to a record: the drawing operations of a canvas, recorded
// instead of drawn. Coordinates are taken as a canvas takes them.
class Sketch {
 public:
  Sketch(Drawing& record, const FontSet& fonts) : record_(record), fonts_(fonts) {}

  Drawing& record() { return record_; }
  const FontSet& fonts() const { return fonts_; }

  // A rectangle in a colour (and a series' pattern over it).
  void Fill(const Rect& r, int colour, MarkRole role);
  void Fill(const Rect& r, const SeriesStyle& style, MarkRole role);
  // One-pixel lines, both ends included.
  void HLine(double x0, double x1, double y, int colour, int style, MarkRole role);
  void VLine(double x, double y0, double y1, int colour, int style, MarkRole role);
  // The outline of a rectangle given by its inclusive corners.
  void Frame(double left, double top, double right, double bottom, int colour, int style, MarkRole role);
  // A line of a width between two points of the pixel grid.
  void Stroke(double x0, double y0, double x1, double y1, double width, int colour, MarkRole role);
  // A slice about (x, y) from start to end degrees clockwise from the top.
  void Slice(double x, double y, double radius, double start, double end, const SeriesStyle& style);
  // The outline of a circle.
  void Ring(double x, double y, double radius, int colour);
  // A text with the top left of its first cell at x, y (rounded); the
  // record gets its ink.
  void Text(TextRole role, double x, double y, std::string_view text, int font, int colour, bool up);

 private:
  Mark& Add(MarkKind kind, MarkRole role, int colour);
  Drawing& record_;
  const FontSet& fonts_;
};

// What a chart of bars or lines shows: count categories of series_count
// series each.
struct PlotData {
  int categories = 0;
  int series_count = 1;
  int first_series = 1;  // the number of the first, for the record
  std::function<float(int, int)> at;  // category, series, both from 0
  // Names of the series for the legend; without them, no legend.
  std::vector<std::string> series_names;
};

// A label of the program (PlaceText, PlaceTextUp); a run of underscores in
// a built-in font as a rule of kRuleCharacterWidth pixels a character.
inline constexpr double kRuleCharacterWidth = 7;
void LayOutLabel(Sketch& sketch, double x, double y, std::string_view text, int font, int colour, bool up);

// The chart area of the settings (the whole screen when automatic): filled,
// framed and written back into the settings; the record's bars, slices and
// keys of an earlier chart are dropped.
Rect LayOutChartArea(Sketch& sketch, const Screen& screen, ChartSettings& settings);
// The main title and the subtitle at the top of the chart area.
void LayOutTitles(Sketch& sketch, const ChartSettings& settings, const Rect& area);
// The legend's box, keys and names as LayOutLegend placed them.
void LayOutLegendBox(Sketch& sketch, const ChartLegend& legend, const LegendLayout& layout);

// A chart of bars or lines: areas, grid, bars or lines, axes, numbers,
// names, titles and legend. The plot area used is written back.
void LayOutPlot(Sketch& sketch, const Screen& screen, ChartSettings& settings, std::span<const std::string> labels,
                const PlotData& data);
// A pie: areas, slices, shares, legend and titles. The plot area used is
// written back.
void LayOutPie(Sketch& sketch, const Screen& screen, ChartSettings& settings, std::span<const std::string> labels,
               std::span<const float> values, std::span<const std::int16_t> explode, int count);

}  // namespace talmero::chart_kit
