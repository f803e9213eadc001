/*
 * Turns category labels and one or more series of numbers into a bar, stacked, line or point
 * chart, painted on the display's frame and recorded there as bars, keys, ticks and texts. The two
 * public plot calls wrap their input in a PlotData, whose function hides where the numbers come
 * from, and both end in Plot. Plot paints the chart area, finds the value range, picks a scale,
 * lays out legend and plot area, and then draws from back to front. The areas it settles on are
 * written back into the caller's settings. Without a graphics mode (mode 0) neither plots nor
 * texts do anything.
 */
#include "platform/chart.h"

#include <cairo.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <vector>

#include "platform/chart_kit.h"

namespace talmero {

using chart_kit::Canvas;
using chart_kit::Finite;
using chart_kit::LegendEntry;
using chart_kit::LegendLayout;
using chart_kit::SeriesStyle;
using chart_kit::StyleOf;
using chart_kit::Trimmed;
using chart_kit::kDesignHeight;
using chart_kit::kDesignWidth;

// What Plot draws: count categories of series_count series each.
struct ChartComponent::PlotData {
  // Zero is allowed: Plot then draws the areas and axes but no slots, and guards its divisions by
  // this count.
  int categories = 0;
  int series_count = 1;
  // Counts from 1. It is added to the zero-based series index wherever a bar or legend key is
  // recorded, so a plot of series 3 to 5 is recorded as 3, 4 and 5.
  int first_series = 1;  // the number of the first, for the record
  // Reads from the caller's data on each call, so that data has to outlive the plot.
  std::function<float(int, int)> at;  // category, series, both from 0
  // Names of the series for the legend; without them, no legend.
  std::vector<std::string> series_names;
};

namespace {

// The value scale of an axis.
struct Scale {
  // Callers of Fraction rely on high being greater than low; ChooseScale sees to that in both of
  // its branches.
  double low = 0, high = 1, step = 1;
  int decimals = 0;
  // A power of 1000; 1 means that the numbers are written in full and no scale title is drawn.
  double divisor = 1;  // the numbers at the ticks are written divided by this
  // In the units of the data, not divided by the divisor, so they can be turned into pixels
  // directly.
  std::vector<double> ticks;
  double Fraction(double v) const { return (v - low) / (high - low); }
};

// Takes the axis's own limits, or widens the data range to round steps, aiming at about six. For 0
// to 13 the raw step is 2.17, the step becomes 2.5 and the axis runs to 15, with seven ticks
// written with one decimal.
Scale ChooseScale(double low, double high, const ChartAxis& axis) {
  Scale s;
  // Fixed limits count only if they span something; otherwise the scale is chosen from the data,
  // which keeps Fraction from dividing by zero.
  if (!axis.auto_scale && axis.maximum > axis.minimum) {
    s.low = axis.minimum;
    s.high = axis.maximum;
    // Without an interval of its own, a fixed axis is cut into five steps.
    s.step = axis.interval > 0 ? axis.interval : (s.high - s.low) / 5;
  } else {
    // A range without extent, as when all values are 0, becomes one unit high; the logarithm below
    // needs a positive range. All zeros give an axis from 0 to 1 in steps of 0.2.
    if (!(high > low)) {
      low = std::min(low, 0.0);
      high = low + 1;
    }
    const double raw = (high - low) / 6;
    // The power of ten at or below the raw step, so that a multiple from 1 to 10 is enough to
    // reach it.
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    s.step = 10 * magnitude;
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
      // The small tolerance lets a candidate that equals the raw step but for rounding be taken,
      // instead of jumping to the next larger one.
      if (m * magnitude >= raw * (1 - 1e-9)) {
        s.step = m * magnitude;
        break;
      }
    }
    // Both ends move outwards to multiples of the step. The tolerance keeps an end that already
    // lies on a multiple, but for rounding, from gaining an empty step.
    s.low = std::floor(low / s.step + 1e-9) * s.step;
    s.high = std::ceil(high / s.step - 1e-9) * s.step;
    if (!(s.high > s.low)) s.high = s.low + s.step;
  }
  // Counts whole steps only: fixed limits of 0 and 10 with interval 3 give ticks at 0, 3, 6 and 9,
  // and none at 10.
  const int count = static_cast<int>(std::floor((s.high - s.low) / s.step + 1e-9));
  // At most 51 ticks, however small a fixed interval is. Each is computed from the low end, so
  // rounding errors don't add up along the axis.
  for (int i = 0; i <= std::min(count, 50); ++i) s.ticks.push_back(s.low + i * s.step);
  // Numbers below ten million stay as they are. With 12000000 at the end of the axis the divisor
  // becomes 1000 and that end reads 12000.
  const double largest = std::max(std::fabs(s.low), std::fabs(s.high));
  while (largest / s.divisor >= 1e7) s.divisor *= 1000;
  // As many decimals as the step needs (at most six).
  const double shown_step = s.step / s.divisor;
  // Stops at the first count of decimals that makes the step a whole number: 0.25 gives 2.5, then
  // 25, hence two decimals. If none fits, the loop leaves six.
  for (s.decimals = 0; s.decimals < 6; ++s.decimals) {
    const double scaled_step = shown_step * std::pow(10.0, s.decimals);
    if (std::fabs(scaled_step - std::round(scaled_step)) < 1e-6 * std::max(1.0, scaled_step)) break;
  }
  return s;
}

std::string TickText(double value, const Scale& scale) {
  double shown = value / scale.divisor;
  // A tick meant to be 0 can come out as a tiny remainder of the arithmetic; anything below a
  // millionth of a step is taken as 0.
  if (std::fabs(shown) < scale.step / scale.divisor / 1e6) shown = 0;
  char text[64];
  // to_chars does not depend on the locale and writes no terminating null, so the string is built
  // from the end pointer it returns.
  const auto result = std::to_chars(text, text + sizeof text, shown, std::chars_format::fixed, scale.decimals);
  std::string out(text, result.ptr);
  // A number that rounds to zero loses its minus sign but keeps its decimals: "-0.00" becomes
  // "0.00".
  if (out == "-0" || out.find_first_not_of("-0.") == std::string::npos) out = out.substr(out[0] == '-' ? 1 : 0);
  return out;
}

// The two commonest divisors are written out, larger ones as a power of ten: 1e9 gives "(x 1E+9)".
std::string ScaleText(const Scale& scale) {
  if (scale.divisor == 1000) return "(x 1000)";
  if (scale.divisor == 1e6) return "(x 1000000)";
  char text[32];
  // The logarithm may fall just beside a whole number, so it is rounded rather than cut off.
  const auto result = std::to_chars(text, text + sizeof text, static_cast<int>(std::lround(std::log10(scale.divisor))));
  return "(x 1E+" + std::string(text, result.ptr) + ")";
}

}  // namespace

bool ChartComponent::SetChartMode(int mode) { return display_.SetMode(mode); }

void ChartComponent::ResetChartSettings(ChartSettings& settings, int kind, int style) {
  // Replaces everything, including areas that an earlier plot wrote back.
  settings = ChartSettings{};
  settings.kind = kind;
  settings.style = style;
  for (ChartAxis* axis : {&settings.horizontal_axis, &settings.vertical_axis}) {
    axis->title = ChartTitle{"", 15, 2, kJustifyCentre};
    axis->scale_title = ChartTitle{"", 15, 1, kJustifyCentre};
  }
  settings.main_title = ChartTitle{"", 15, 4, kJustifyCentre};
  settings.sub_title = ChartTitle{"", 15, 2, kJustifyCentre};
}

// The one way text gets onto the frame. Each text is drawn and then recorded twice: in the drawing
// with its role, rounded position and inked rectangle, and in the frame's own list with the
// position as given and its measured size.
void ChartComponent::Text(TextRole role, double x, double y, std::string_view text, int font, int colour, bool up) {
  Framebuffer& frame = display_.frame();
  if (frame.mode == 0) return;
  // Opens a canvas of its own, which is why Legend and Plot let theirs go out of scope before they
  // write any text.
  Canvas canvas(frame);
  canvas.Colour(colour);
  const Rect ink = fonts_.Draw(canvas.cr(), font, x, y, text, up);
  frame.drawing.texts.push_back(DrawnText{role, std::round(x), std::round(y), up, std::string(text), font, colour, ink});
  frame.texts.push_back(FrameText{x, y, up, std::string(text), colour, fonts_.Measure(font, text).width,
                                  fonts_.Measure(font, text).height});
}

// Plot begins by filling the chart area, so a label placed there beforehand would lie beneath that
// fill.
void ChartComponent::PlaceText(int x, int y, std::string_view text, int font, int colour) {
  Text(TextRole::kLabel, x, y, text, font, colour, false);
}

// For upward text, y is the lower end, where reading starts; Plot adds the text's length to y for
// its own upward texts for the same reason.
void ChartComponent::PlaceTextUp(int x, int y, std::string_view text, int font, int colour) {
  Text(TextRole::kLabel, x, y, text, font, colour, true);
}

void ChartComponent::PlotSeries(ChartSettings& s, std::span<const std::string> labels, std::span<const float> values,
                                int count) {
  PlotData data;
  // Limits the count to the shorter of labels and values, and a negative count to 0, so no index
  // below runs past either.
  data.categories = std::clamp(count, 0, static_cast<int>(std::min(labels.size(), values.size())));
  // The span is copied, not the numbers. They are read only while Plot runs, within this call.
  data.at = [values](int i, int) { return values[static_cast<std::size_t>(i)]; };
  Plot(s, labels, data);
}

// The series numbers first and last count from 1 and both are included. They are cut to what the
// table has: 0 to 9 of a table with three series plots 1 to 3, and a range left empty plots no
// series.
void ChartComponent::PlotSeriesSet(ChartSettings& s, std::span<const std::string> labels, const SeriesTable& values,
                                   int count, int first, int last, std::span<const std::string> series_labels) {
  PlotData data;
  data.categories = std::clamp(count, 0, static_cast<int>(labels.size()));
  first = std::max(first, 1);
  last = std::min(last, values.series_count);
  data.series_count = std::max(0, last - first + 1);
  data.first_series = first;
  // Plot counts categories and series from 0, the table from 1, hence the shift of both indices.
  data.at = [values, first](int i, int j) { return values.At(i + 1, first + j); };
  // The labels are those of the whole table, so they are looked up by series number. A missing one
  // becomes an empty name, which keeps the later names at their own series; Plot leaves empty
  // names out of the legend.
  for (int k = first; k <= last; ++k)
    data.series_names.push_back(k - 1 < static_cast<int>(series_labels.size())
                                    ? Trimmed(series_labels[static_cast<std::size_t>(k - 1)])
                                    : std::string());
  Plot(s, labels, data);
}

// Settles, records and paints the area of the whole chart. The settings hold the last pixel
// included, a Rect the edge after it: a frame 640 wide gives a right edge of 640 and is written
// back as 639.
Rect ChartComponent::ChartArea(ChartSettings& s) {
  Framebuffer& frame = display_.frame();
  Rect area{0, 0, static_cast<double>(frame.width), static_cast<double>(frame.height)};
  if (!s.chart_area.automatic())
    area = Rect{static_cast<double>(s.chart_area.left), static_cast<double>(s.chart_area.top),
                static_cast<double>(s.chart_area.right) + 1, static_cast<double>(s.chart_area.bottom) + 1};
  s.chart_area.left = static_cast<int>(area.left);
  s.chart_area.top = static_cast<int>(area.top);
  s.chart_area.right = static_cast<int>(area.right) - 1;
  s.chart_area.bottom = static_cast<int>(area.bottom) - 1;
  Drawing& record = frame.drawing;
  record.chart_area = area;
  // Clears what the previous plot recorded, so it has to run before any bar or key of the new one
  // is added. The texts are not cleared here.
  record.bars.clear();
  record.slices.clear();
  record.keys.clear();
  record.legend = Rect{};
  Canvas canvas(frame);
  canvas.Fill(area, s.chart_area.background);
  if (s.chart_area.border)
    canvas.Frame(area.left, area.top, area.right - 1, area.bottom - 1, s.chart_area.border_colour,
                 s.chart_area.border_style);
  return area;
}

void ChartComponent::Titles(const ChartSettings& s, const Rect& area) {
  // The top margin grows and shrinks with the height of the chart; the side margins further down
  // are fixed.
  double y = area.top + std::round(8 * area.height() / kDesignHeight);
  for (const ChartTitle* title : {&s.main_title, &s.sub_title}) {
    const std::string text = Trimmed(title->text);
    // An empty title takes no room, so a subtitle without a main title moves up into its place.
    if (text.empty()) continue;
    const TextBox box = fonts_.Measure(title->font, text);
    // Centred unless the justification is left or right, so an unknown value centres too.
    double x = area.left + (area.width() - box.width) / 2;
    if (title->justify == kJustifyLeft) x = area.left + 8;
    if (title->justify == kJustifyRight) x = area.right - 8 - box.width;
    Text(title == &s.main_title ? TextRole::kMainTitle : TextRole::kSubTitle, std::round(x), y, text, title->font,
         title->colour, false);
    y += box.height + 2;
  }
}

void ChartComponent::Legend(const ChartLegend& legend, const LegendLayout& layout) {
  // Plot passes an untouched layout when there is no legend, and its empty box ends the call here.
  if (layout.box.empty()) return;
  Framebuffer& frame = display_.frame();
  frame.drawing.legend = layout.box;
  constexpr double kPadding = 5, kKeyWidth = 12, kKeyGap = 5, kColumnGap = 10;
  const double text_height = fonts_.Measure(legend.font, "0").height;
  // The key is a little lower than both text and row, but at least 4 pixels high: text of 12 in
  // rows of 14 gives 10.
  const double key_height = std::max(4.0, std::min(text_height - 2, layout.row_height - 3));
  // Collects where the names go, since they are written only after the canvas below is closed.
  std::vector<std::pair<double, double>> name_at;
  {
    Canvas canvas(frame);
    const Rect& box = layout.box;
    canvas.Fill(box, legend.box.background);
    if (legend.box.border)
      canvas.Frame(box.left, box.top, box.right - 1, box.bottom - 1, legend.box.border_colour, legend.box.border_style);
    for (std::size_t i = 0; i < layout.entries.size(); ++i) {
      const int index = static_cast<int>(i);
      // Entry 5 (the sixth) lies in column 2, row 1 when three columns are filled row by row, and
      // in column 1, row 2 when three rows are filled column by column.
      const int column = layout.by_rows ? index % layout.columns : index / layout.rows;
      const int row = layout.by_rows ? index / layout.columns : index % layout.rows;
      const double x = box.left + kPadding + column * (layout.column_width + kColumnGap);
      const double y = box.top + kPadding + row * layout.row_height;
      const LegendEntry& entry = layout.entries[i];
      const double key_top = std::round(y + (layout.row_height - key_height) / 2);
      const Rect key{std::round(x), key_top, std::round(x) + kKeyWidth, key_top + key_height};
      canvas.Fill(key, entry.style);
      // Frame takes the last pixels included, hence the 1 taken off the right and bottom edges.
      canvas.Frame(key.left, key.top, key.right - 1, key.bottom - 1, 0);
      frame.drawing.keys.push_back(DrawnKey{entry.series, key, entry.style.colour, entry.style.pattern});
      name_at.emplace_back(std::round(x + kKeyWidth + kKeyGap), std::round(y + (layout.row_height - text_height) / 2));
    }
  }
  for (std::size_t i = 0; i < layout.entries.size(); ++i)
    Text(TextRole::kLegend, name_at[i].first, name_at[i].second, layout.entries[i].name, legend.font,
         legend.text_colour, false);
}

// The order matters: range and scale come first, then the legend, because it narrows the plot
// area, then the plot area, because slots and pixels derive from it. Drawing follows, with texts
// after the shapes.
void ChartComponent::Plot(ChartSettings& s, std::span<const std::string> labels, const PlotData& data) {
  Framebuffer& frame = display_.frame();
  if (frame.mode == 0) return;
  const int n = data.categories;
  const int m = data.series_count;
  const bool horizontal = s.kind == kHorizontalBarChart;
  const bool line = s.kind == kLineChart || s.kind == kScatterChart;
  // Stacking applies to bars only; a line chart with this style still draws each series from its
  // own values.
  const bool stacked = !line && s.style == kStacked;

  // Comes before the measuring because all margins below are taken from this area.
  const Rect area = ChartArea(s);
  const double sx = area.width() / kDesignWidth, sy = area.height() / kDesignHeight;

  // The axes: which one carries the categories, which the values.
  ChartAxis& category_axis = horizontal ? s.vertical_axis : s.horizontal_axis;
  // References into the caller's settings, so that the code below need not ask again which axis
  // runs which way.
  ChartAxis& value_axis = horizontal ? s.horizontal_axis : s.vertical_axis;

  std::vector<std::string> names;
  double widest = 0;
  for (int i = 0; i < n; ++i) {
    names.push_back(Trimmed(labels[static_cast<std::size_t>(i)]));
    widest = std::max(widest, fonts_.Measure(category_axis.label_font, names.back()).width);
  }
  const double label_height = fonts_.Measure(category_axis.label_font, "0").height;
  const double tick_height = fonts_.Measure(value_axis.label_font, "0").height;
  const double title_height = fonts_.Measure(s.main_title.font, "0").height;

  // The range of the values; of a stack, the sums of its positive and of
  // its negative values.
  double low = 0, high = 0;
  // Both ends start at 0, so an automatic scale includes the axis the bars stand on. Values 3, -1
  // and 4 of one category give -1 to 4 side by side, but -1 to 7 when stacked.
  for (int i = 0; i < n; ++i) {
    double up = 0, down = 0;
    for (int j = 0; j < m; ++j) {
      const double v = Finite(data.at(i, j));
      if (stacked) {
        (v > 0 ? up : down) += v;
      } else {
        up = std::max(up, v);
        down = std::min(down, v);
      }
    }
    low = std::min(low, down);
    high = std::max(high, up);
  }
  const Scale scale = ChooseScale(low, high, value_axis);
  const bool scaled = scale.divisor != 1;

  // The legend, at the right of the plot or below it.
  std::vector<LegendEntry> entries;
  // A series has the same style index here as in the drawing loops, which makes its key match its
  // bars.
  if (s.legend.shown)
    for (int j = 0; j < static_cast<int>(data.series_names.size()); ++j)
      if (!data.series_names[static_cast<std::size_t>(j)].empty())
        entries.push_back(LegendEntry{data.first_series + j, data.series_names[static_cast<std::size_t>(j)],
                                      StyleOf(j, s.plot_area.background)});
  const bool with_legend = !entries.empty();
  // With a legend, bands under the titles and above the bottom edge are left
  // to the program's labels.
  const double band_top = area.top + std::round(96 * sy);
  const double band_bottom = area.top + std::round(398 * sy);
  LegendLayout legend;
  if (with_legend) {
    if (s.legend.position == kLegendBottom)
      legend = chart_kit::LayOutLegend(fonts_, s.legend, entries, area.left + 8, band_top, area.right - 8,
                                       area.bottom - 6);
    else
      legend = chart_kit::LayOutLegend(fonts_, s.legend, entries, area.left, band_top + 4,
                                       area.right - std::round(8 * sx), area.bottom - 8);
  }

  // Plot area: below the title and a band of two lines for the program's
  // own labels; the axis titles, numbers and category names around it.
  Rect plot;
  bool rotated = false, staggered = false;
  const std::string value_title = Trimmed(value_axis.title.text);
  const std::string category_title = Trimmed(category_axis.title.text);
  const double right_edge = with_legend && s.legend.position != kLegendBottom ? legend.box.left - 12
                            : horizontal                                      ? area.right - std::round(20 * sx)
                                                                              : area.right - std::round(18 * sx);
  const double bottom_edge = !with_legend                          ? area.bottom - 6
                             : s.legend.position == kLegendBottom ? legend.box.top - 4
                                                                   : band_bottom - 2;
  if (!s.plot_area.automatic()) {
    plot = Rect{static_cast<double>(s.plot_area.left), static_cast<double>(s.plot_area.top),
                static_cast<double>(s.plot_area.right) + 1, static_cast<double>(s.plot_area.bottom) + 1};
    // A plot area set by the program is kept as it is; names too wide for their slots are turned,
    // and staggering is not tried.
    if (!horizontal && n > 0) rotated = widest > plot.width() / n - 4;
  } else if (!horizontal) {
    plot.left = area.left + std::round(77 * sx);
    // Set before the names are checked against their slots, since that check needs the plot's
    // width.
    plot.right = right_edge;
    plot.top = with_legend ? band_top + 4 : area.top + std::round(76 * sy);
    double band = label_height;
    if (n > 0 && widest > plot.width() / n - 4) {
      // Names too wide for their slots: in two staggered rows where that is
      // enough, else reading upwards.
      if (with_legend && widest <= 2 * plot.width() / n - 6) {
        // A staggered name may use nearly two slots. With six categories on 480 pixels, names
        // wider than 76 no longer fit in one row, and two rows do up to 154.
        staggered = true;
        band = 2 * label_height;
      } else {
        rotated = true;
        // Names reading upwards take at most three tenths of the chart's height; what is longer is
        // shortened when the names are drawn.
        band = std::min(std::ceil(widest), std::round(0.3 * area.height()));
      }
    }
    if (!category_title.empty()) band += fonts_.Measure(category_axis.title.font, "0").height + 4;
    plot.bottom = bottom_edge - band - 4;
  } else {
    // The left margin grows with the widest name, up to three tenths of the chart's width: a name
    // of 120 pixels asks for 134.
    plot.left = area.left + std::max(std::round(75 * sx), 8 + std::ceil(std::min(widest, 0.3 * area.width())) + 6);
    plot.right = right_edge;
    double below = tick_height + 4;
    if (!value_title.empty()) below += fonts_.Measure(value_axis.title.font, "0").height + 4;
    plot.top = with_legend ? band_top + 4 : area.top + std::round(76 * sy);
    plot.bottom = bottom_edge - below;
    if (n > 0 && (plot.bottom - plot.top) / n < label_height + 1) {
      // Many categories: the plot starts right under the title and every
      // row is one line of the category names high.
      plot.top = area.top + std::round(47 * sy);
      // Only ever shortens the plot: 30 categories with lines of 12 pixels take 360, or the room
      // there is if that is less.
      plot.bottom = std::min(plot.bottom, plot.top + n * label_height);
    }
  }
  if (s.plot_area.automatic()) plot.top = std::max(plot.top, area.top + title_height);

  s.plot_area.left = static_cast<int>(plot.left);
  s.plot_area.top = static_cast<int>(plot.top);
  s.plot_area.right = static_cast<int>(plot.right) - 1;
  s.plot_area.bottom = static_cast<int>(plot.bottom) - 1;

  Drawing& record = frame.drawing;
  record.plot_area = plot;
  record.ticks = scale.ticks;

  // The last pixels included, unlike the edges of the Rect.
  const double pl = plot.left, pt = plot.top, pr = plot.right - 1, pb = plot.bottom - 1;
  // Where a value lies along the value axis, and where category i (from 0)
  // has its slot along the category axis.
  auto value_at = [&](double v) {
    // On a vertical chart y grows downwards, so the value is measured up from the bottom: with the
    // scale from 0 to 50 between pixels 300 and 100, the value 25 lies at 200.
    return horizontal ? pl + scale.Fraction(v) * (pr - pl) : pb - scale.Fraction(v) * (pb - pt);
  };
  // Values beyond a fixed scale stop at the edge of the plot instead of being drawn outside it.
  auto pixel_at = [&](double v) { return std::round(value_at(std::clamp(v, scale.low, scale.high))); };
  const double slot = n > 0 ? (horizontal ? (pb - pt + 1) : (pr - pl + 1)) / n : 0;
  auto slot_start = [&](int i) { return (horizontal ? pt : pl) + i * slot; };

  {
    Canvas canvas(frame);
    canvas.Fill(plot, s.plot_area.background);

    // Grid lines at the ticks of the value axis, and between the categories.
    if (value_axis.grid) {
      for (double t : scale.ticks) {
        const double at = std::round(value_at(t));
        if (horizontal)
          canvas.VLine(at, pt, pb, value_axis.colour, value_axis.grid_style);
        else
          canvas.HLine(pl, pr, at, value_axis.colour, value_axis.grid_style);
      }
    }
    if (category_axis.grid) {
      for (int i = 1; i < n; ++i) {
        const double at = std::round(slot_start(i));
        if (horizontal)
          canvas.HLine(pl, pr, at, category_axis.colour, category_axis.grid_style);
        else
          canvas.VLine(at, pt, pb, category_axis.colour, category_axis.grid_style);
      }
    }

    // If the scale does not include 0, this is the edge of the plot nearest to it, and bars start
    // there.
    const double zero = pixel_at(0);
    // A bar of the category axis's slot from a to b, between the value
    // pixels from and to (both included).
    auto bar_rect = [&](double a, double b, double from, double to) {
      // Works for either direction of the bar. The pixel at the far end is included, so the edge
      // lies one beyond it.
      return horizontal ? Rect{std::min(from, to), a, std::max(from, to) + 1, b}
                        : Rect{a, std::min(from, to), b, std::max(from, to) + 1};
    };
    auto fill_bar = [&](const Rect& bar, const SeriesStyle& style) {
      canvas.Fill(bar, style);
      // A bar of two pixels or less would be all outline, so it keeps just its fill.
      if (bar.width() > 2 && bar.height() > 2) canvas.Frame(bar.left, bar.top, bar.right - 1, bar.bottom - 1, 0);
    };
    if (!line && !stacked) {
      // Bars side by side: one series, one bar half a slot wide; several,
      // a group of bars seven tenths of a slot wide.
      for (int i = 0; i < n; ++i) {
        const double middle = slot_start(i) + slot / 2;
        // The group is at least one pixel per series wide. In a slot of 40 starting at 0, three
        // series share 28 pixels and get the bars 6 to 15, 15 to 25 and 25 to 34.
        const double group = m == 1 ? std::max(1.0, std::round(slot * 0.5)) : std::max(1.0 * m, std::round(slot * 0.7));
        const double start = m == 1 ? std::round(middle - std::max(0.5, std::round(slot * 0.5) / 2))
                                    : std::round(middle - group / 2);
        for (int j = 0; j < m; ++j) {
          const float v = data.at(i, j);
          const double end = pixel_at(Finite(v));
          // The right edge of one bar is computed just like the left edge of the next, so rounding
          // leaves no gap between them.
          const double a = m == 1 ? start : std::round(start + j * group / m);
          const double b = m == 1 ? std::round(middle + std::max(0.5, std::round(slot * 0.5) / 2))
                                  : std::round(start + (j + 1) * group / m);
          const SeriesStyle style = StyleOf(j, s.plot_area.background);
          Rect bar;
          // A value that doesn't leave the pixel of the axis draws nothing, but is still recorded,
          // with an empty rectangle and the number as it was given.
          if (end != zero) {
            bar = bar_rect(a, b, zero, end);
            fill_bar(bar, style);
          }
          record.bars.push_back(DrawnBar{data.first_series + j, i + 1, v, bar, style.colour, style.pattern});
        }
      }
    } else if (!line) {
      // Stacks half a slot wide: positive values from the axis up (or to
      // the right), negative ones down (or to the left), in series order.
      // Each segment ends where the sum so far lies, so segments meet
      // without gaps or overlaps.
      for (int i = 0; i < n; ++i) {
        const double middle = slot_start(i) + slot / 2;
        const double half = std::max(0.5, std::round(slot * 0.5) / 2);
        const double a = std::round(middle - half), b = std::round(middle + half);
        double up = 0, down = 0;
        double up_edge = zero, down_edge = zero;  // the pixels the stacks have reached
        bool first_up = true;
        for (int j = 0; j < m; ++j) {
          const float v = data.at(i, j);
          const double value = Finite(v);
          const SeriesStyle style = StyleOf(j, s.plot_area.background);
          Rect bar;
          // Away from the axis: up for a vertical chart (smaller y), right
          // for a horizontal one (larger x).
          const double away = horizontal ? 1 : -1;
          if (value > 0) {
            up += value;
            // The edge comes from the running sum, not from the single value. With the axis at 300
            // and 40 pixels per unit, 3 and then 2 fill the rows 180 to 300 and 100 to 179.
            const double edge = pixel_at(up);
            // The first positive segment takes in the axis's own pixel.
            const double near = first_up ? up_edge : up_edge + away;
            // The first segment has to leave the axis's pixel; later ones may be a single pixel
            // high. A segment too small to show leaves up_edge alone, so its share appears within
            // the next one that does.
            if (first_up ? (edge - near) * away > 0 : (edge - near) * away >= 0) {
              bar = bar_rect(a, b, near, edge);
              first_up = false;
              up_edge = edge;
            }
          } else if (value < 0) {
            down += value;
            const double edge = pixel_at(down);
            // Starts one pixel beyond the axis from the outset, since the axis's own pixel belongs
            // to the positive side.
            const double near = down_edge - away;
            if ((near - edge) * away >= 0) {
              bar = bar_rect(a, b, near, edge);
              down_edge = edge;
            }
          }
          if (!bar.empty()) fill_bar(bar, style);
          record.bars.push_back(DrawnBar{data.first_series + j, i + 1, v, bar, style.colour, style.pattern});
        }
      }
    } else {
      // One line per series: points joined by lines.
      for (int j = 0; j < m; ++j) {
        const SeriesStyle style = StyleOf(j, s.plot_area.background);
        double px = 0, py = 0;
        for (int i = 0; i < n; ++i) {
          const float v = data.at(i, j);
          const double x = std::round(slot_start(i) + slot / 2);
          const double y = pixel_at(Finite(v));
          if (i > 0 && s.style != kPointsOnly) {
            canvas.Colour(style.colour);
            cairo_set_line_width(canvas.cr(), 2);
            // Cairo's whole coordinates lie between pixels; the half moves the line to the pixel
            // centres the marks are built around.
            cairo_move_to(canvas.cr(), px + 0.5, py + 0.5);
            cairo_line_to(canvas.cr(), x + 0.5, y + 0.5);
            cairo_stroke(canvas.cr());
          }
          // Five pixels square, with the point's pixel in the middle.
          const Rect mark{x - 2, y - 2, x + 3, y + 3};
          canvas.Fill(mark, style.colour);
          // For a line chart the mark stands in for the bar in the record.
          record.bars.push_back(DrawnBar{data.first_series + j, i + 1, v, mark, style.colour, 0});
          px = x;
          py = y;
        }
      }
    }

    // Axis lines; the category axis also runs along the value 0.
    if (horizontal) {
      canvas.HLine(pl, pr, pb, value_axis.colour);
      canvas.VLine(pl, pt, pb, category_axis.colour);
      // Left out where it would repeat the line just drawn at the edge.
      if (zero != pl) canvas.VLine(zero, pt, pb, category_axis.colour);
      for (double t : scale.ticks) canvas.VLine(std::round(value_at(t)), pb, pb + 3, value_axis.colour);
    } else {
      canvas.VLine(pl, pt, pb, value_axis.colour);
      canvas.HLine(pl, pr, pb, category_axis.colour);
      if (zero != pb) canvas.HLine(pl, pr, zero, category_axis.colour);
      for (double t : scale.ticks) canvas.HLine(pl - 3, pl, std::round(value_at(t)), value_axis.colour);
    }
    if (s.plot_area.border) canvas.Frame(pl, pt, pr, pb, s.plot_area.border_colour, s.plot_area.border_style);
  }

  // The numbers and names beside the axes stand on the chart area.
  const int value_labels = chart_kit::LegibleColour(frame, value_axis.colour, s.chart_area.background);
  const int category_labels = chart_kit::LegibleColour(frame, category_axis.colour, s.chart_area.background);

  // Numbers of the value axis, every k-th when they would crowd.
  if (value_axis.labelled) {
    // All numbers are formatted first, because the widest of them decides how many can be shown.
    std::vector<std::string> texts;
    double widest_tick = 0;
    for (double t : scale.ticks) {
      texts.push_back(TickText(t, scale));
      widest_tick = std::max(widest_tick, fonts_.Measure(value_axis.label_font, texts.back()).width);
    }
    const double spacing =
        scale.ticks.size() > 1 ? std::fabs(value_at(scale.ticks[1]) - value_at(scale.ticks[0])) : 1e9;
    const double needed = horizontal ? widest_tick + 8 : tick_height;
    // With ticks 20 pixels apart and 50 needed, every third is written. A lone tick counts as
    // having ample spacing.
    const std::size_t every = spacing >= needed ? 1 : static_cast<std::size_t>(std::ceil(needed / spacing));
    for (std::size_t i = 0; i < scale.ticks.size(); i += every) {
      const double at = value_at(scale.ticks[i]);
      const double width = fonts_.Measure(value_axis.label_font, texts[i]).width;
      if (horizontal)
        Text(TextRole::kTick, at - width / 2, pb + 5, texts[i], value_axis.label_font, value_labels, false);
      else
        Text(TextRole::kTick, pl - 6 - width, at - tick_height / 2, texts[i], value_axis.label_font, value_labels,
             false);
    }
  }
  if (scaled) {
    // A copy, so that the text made up here doesn't stay in the settings and mislabel a later plot
    // with another divisor.
    ChartTitle title = value_axis.scale_title;
    if (Trimmed(title.text).empty()) title.text = ScaleText(scale);
    const std::string text = Trimmed(title.text);
    const double width = fonts_.Measure(title.font, text).width;
    if (horizontal)
      Text(TextRole::kScaleTitle, pr - width, pb + 5 + tick_height, text, title.font, title.colour, false);
    else
      Text(TextRole::kScaleTitle, std::max(area.left + 2, pl - width / 2), pt - fonts_.Measure(title.font, text).height - 2,
           text, title.font, title.colour, false);
  }

  // Category names; one longer than the room there is loses characters at
  // its end rather than running off the chart.
  if (category_axis.labelled) {
    // The room along the reading direction. With slots of 80 pixels a name gets 78, or 156 when
    // staggered, where its neighbours stand in the other row.
    const double room = horizontal  ? pl - 6 - (area.left + 4)
                        : rotated   ? bottom_edge - (pb + 5)
                        : staggered ? std::max(2 * slot - 4, 0.0)
                                    : std::max(slot - 2, 0.0);
    for (int i = 0; i < n; ++i) {
      std::string name = names[static_cast<std::size_t>(i)];
      while (!name.empty() && fonts_.Measure(category_axis.label_font, name).width > room) name.pop_back();
      // A name that was empty, or of which not one character fits, is left out.
      if (name.empty()) continue;
      const double middle = slot_start(i) + slot / 2;
      const TextBox box = fonts_.Measure(category_axis.label_font, name);
      if (horizontal)
        Text(TextRole::kCategory, pl - 6 - box.width, std::round(middle - box.height / 2), name,
             category_axis.label_font, category_labels, false);
      else if (rotated)
        Text(TextRole::kCategory, std::round(middle - box.height / 2), pb + 5 + box.width, name,
             category_axis.label_font, category_labels, true);
      else
        Text(TextRole::kCategory, std::round(middle - box.width / 2), pb + 5 + (staggered && i % 2 == 1 ? label_height : 0),
             name, category_axis.label_font, category_labels, false);
    }
  }

  // Axis titles.
  if (!value_title.empty()) {
    // On a horizontal chart the title goes below the numbers, into the room kept for it in the
    // margin. On a vertical one it reads upwards, starting below the middle: between 100 and 300 a
    // title 80 long starts at 240 and ends at 160.
    const TextBox box = fonts_.Measure(value_axis.title.font, value_title);
    if (horizontal)
      Text(TextRole::kAxisTitle, pl + (pr - pl - box.width) / 2, pb + 5 + tick_height + 4, value_title,
           value_axis.title.font, value_axis.title.colour, false);
    else
      Text(TextRole::kAxisTitle, area.left + 6, pt + (pb - pt + box.width) / 2, value_title, value_axis.title.font,
           value_axis.title.colour, true);
  }
  if (!category_title.empty()) {
    // Stands on bottom_edge, above a legend placed below the plot, in the room added to the band
    // of names.
    const TextBox box = fonts_.Measure(category_axis.title.font, category_title);
    if (horizontal)
      Text(TextRole::kAxisTitle, area.left + 6, pt + (pb - pt + box.width) / 2, category_title,
           category_axis.title.font, category_axis.title.colour, true);
    else
      Text(TextRole::kAxisTitle, pl + (pr - pl - box.width) / 2, bottom_edge - box.height, category_title,
           category_axis.title.font, category_axis.title.colour, false);
  }

  // Does nothing without a legend. Drawn after the plot, so the box lies on top should a fixed
  // plot area reach into it.
  Legend(s.legend, legend);
  Titles(s, area);
}

}  // namespace talmero
