/*
 * Turns each request for a chart or a text into a layout call and paints the result. The Plot
 * methods first bring their arguments into the form the layouts read, and every drawing method
 * then passes a lambda to Draw, which runs it on a sketch over the shared record. The record grows
 * with each call until SetChartMode empties it.
 */
#include "graphics/chart.h"

#include <algorithm>

#include "graphics/chart_layout.h"
#include "graphics/chart_painter.h"

namespace talmero {

using chart_kit::PlotData;
using chart_kit::Screen;
using chart_kit::Sketch;

bool ChartComponent::SetChartMode(int mode) {
  // A refused mode leaves the record as it was.
  if (!display_.SetMode(mode)) return false;
  record_.Clear();
  return true;
}

void ChartComponent::ResetChartSettings(ChartSettings& settings, int kind, int style) {
  // This resets every field, so kind and style have to be set after it.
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

template <typename LayOut>
void ChartComponent::Draw(LayOut f) {
  Framebuffer& frame = display_.frame();
  // On the text screen nothing is laid out either, so the settings keep their areas.
  if (frame.mode == 0) return;
  // Taken before the layout adds marks: with 10 marks in the record, painting starts at index 10
  // and leaves the earlier ones alone.
  const std::size_t first = record_.marks.size();
  Sketch sketch(record_, fonts_);
  f(sketch, Screen{frame.width, frame.height, frame.colours});
  chart_kit::Paint(frame, fonts_, record_, first);
}

void ChartComponent::PlaceText(int x, int y, std::string_view text, int font, int colour) {
  Draw([&](Sketch& sketch, const Screen&) { chart_kit::LayOutLabel(sketch, x, y, text, font, colour, false); });
}

void ChartComponent::PlaceTextUp(int x, int y, std::string_view text, int font, int colour) {
  Draw([&](Sketch& sketch, const Screen&) { chart_kit::LayOutLabel(sketch, x, y, text, font, colour, true); });
}

void ChartComponent::PlotSeries(ChartSettings& s, std::span<const std::string> labels, std::span<const float> values,
                                int count) {
  PlotData data;
  // A count of 12 with 10 labels and 8 values becomes 8; a negative one becomes 0.
  data.categories = std::clamp(count, 0, static_cast<int>(std::min(labels.size(), values.size())));
  data.at = [values](int i, int) { return values[static_cast<std::size_t>(i)]; };
  Draw([&](Sketch& sketch, const Screen& screen) { chart_kit::LayOutPlot(sketch, screen, s, labels, data); });
}

void ChartComponent::PlotSeriesSet(ChartSettings& s, std::span<const std::string> labels, const SeriesTable& values,
                                   int count, int first, int last, std::span<const std::string> series_labels) {
  PlotData data;
  // Only the labels limit the count, as SeriesTable::At gives 0 for entries beyond its values.
  data.categories = std::clamp(count, 0, static_cast<int>(labels.size()));
  first = std::max(first, 1);
  last = std::min(last, values.series_count);
  data.series_count = std::max(0, last - first + 1);
  data.first_series = first;
  // The layout counts from 0 and the table from 1: with first 2, (0, 1) reads category 1 of series
  // 3.
  data.at = [values, first](int i, int j) { return values.At(i + 1, first + j); };
  // A series without a label still gets an empty name, which keeps the names in step with the
  // series.
  for (int k = first; k <= last; ++k)
    data.series_names.push_back(k - 1 < static_cast<int>(series_labels.size())
                                    ? chart_kit::Trimmed(series_labels[static_cast<std::size_t>(k - 1)])
                                    : std::string());
  Draw([&](Sketch& sketch, const Screen& screen) { chart_kit::LayOutPlot(sketch, screen, s, labels, data); });
}

void ChartComponent::PlotPie(ChartSettings& s, std::span<const std::string> labels, std::span<const float> values,
                             std::span<const std::int16_t> explode, int count) {
  Draw([&](Sketch& sketch, const Screen& screen) {
    chart_kit::LayOutPie(sketch, screen, s, labels, values, explode, count);
  });
}

}  // namespace talmero
