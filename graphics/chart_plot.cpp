// The layout of charts of bars and lines.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "graphics/chart_layout.h"
#include "graphics/chart_maths.h"

namespace talmero::chart_kit {

namespace {

// The value scale of an axis.
struct Scale {
  double low = 0, high = 1, step = 1;
  int decimals = 0;
  double divisor = 1;  // the numbers at the ticks are written divided by this
  std::vector<double> ticks;
  double Fraction(double v) const { return (v - low) / (high - low); }
};

// Round steps covering low to high (or the axis's own scale), and the
// decimals and divisor of the numbers at the ticks.
Scale ChooseScale(double low, double high, const ChartAxis& axis) {
  Scale s;
  if (!axis.auto_scale && axis.maximum > axis.minimum) {
    s.low = axis.minimum;
    s.high = axis.maximum;
    s.step = axis.interval > 0 ? axis.interval : (s.high - s.low) / 5;
  } else {
    if (!(high > low)) {
      low = std::min(low, 0.0);
      high = low + 1;
    }
    const double raw = (high - low) / 6;
    const double magnitude = chart_maths::Pow(10.0, std::floor(chart_maths::Log10(raw)));
    s.step = 10 * magnitude;
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
      if (m * magnitude >= raw * (1 - 1e-9)) {
        s.step = m * magnitude;
        break;
      }
    }
    s.low = std::floor(low / s.step + 1e-9) * s.step;
    s.high = std::ceil(high / s.step - 1e-9) * s.step;
    if (!(s.high > s.low)) s.high = s.low + s.step;
  }
  const int count = static_cast<int>(std::floor((s.high - s.low) / s.step + 1e-9));
  for (int i = 0; i <= std::min(count, 50); ++i) s.ticks.push_back(s.low + i * s.step);
  const double largest = std::max(std::fabs(s.low), std::fabs(s.high));
  while (largest / s.divisor >= 1e7) s.divisor *= 1000;
  // As many decimals as the step needs (at most six).
  const double shown_step = s.step / s.divisor;
  for (s.decimals = 0; s.decimals < 6; ++s.decimals) {
    const double scaled_step = shown_step * chart_maths::Pow(10.0, s.decimals);
    if (std::fabs(scaled_step - Round(scaled_step)) < 1e-6 * std::max(1.0, scaled_step)) break;
  }
  return s;
}

// The number written at a tick.
std::string TickText(double value, const Scale& scale) {
  double shown = value / scale.divisor;
  if (std::fabs(shown) < scale.step / scale.divisor / 1e6) shown = 0;
  std::string out = FixedText(shown, scale.decimals);
  if (out == "-0" || out.find_first_not_of("-0.") == std::string::npos) out = out.substr(out[0] == '-' ? 1 : 0);
  return out;
}

// The note of a divisor: "(x 1000)", "(x 1000000)", "(x 1E+9)".
std::string ScaleText(const Scale& scale) {
  if (scale.divisor == 1000) return "(x 1000)";
  if (scale.divisor == 1e6) return "(x 1000000)";
  char text[32];
  const int power = static_cast<int>(RoundToLong(chart_maths::Log10(scale.divisor)));
  const auto result = std::to_chars(text, text + sizeof text, power);
  return "(x 1E+" + std::string(text, result.ptr) + ")";
}

// One chart of bars or lines being laid out. Each step adds its marks to
// the record in the order in which they are to be painted.
class PlotLayout {
 public:
  PlotLayout(Sketch& sketch, const Screen& screen, ChartSettings& s, std::span<const std::string> labels,
             const PlotData& data)
      : sketch_(sketch),
        screen_(screen),
        s_(s),
        labels_(labels),
        data_(data),
        n_(data.categories),
        m_(data.series_count),
        horizontal_(s.kind == kHorizontalBarChart),
        line_(s.kind == kLineChart || s.kind == kScatterChart),
        stacked_(!line_ && s.style == kStacked),
        category_axis_(horizontal_ ? s.vertical_axis : s.horizontal_axis),
        value_axis_(horizontal_ ? s.horizontal_axis : s.vertical_axis) {}

  // The whole chart, in painting order.
  void Run();

 private:
  // The category names, the widest of them and the heights of the fonts.
  void MeasureNames();
  // The value scale: of a stack, the sums of its positive and of its
  // negative values.
  void ChooseValueScale();
  // The legend, at the right of the plot or below it.
  void PlaceLegend();
  // The plot area: below the title, the names and numbers around it.
  void PlacePlotArea();
  void PlacePlotAreaOfColumns();
  void PlacePlotAreaOfBars();
  // The band under the plot for names reading upwards: as high as the
  // widest name, up to three tenths of the chart's height; a name that
  // needs more is written in a smaller font where one fits, or else gets
  // the room that a chart of horizontal bars gives its names, as far as
  // there is room for it.
  double UprightBand();
  // Grid lines at the ticks of the value axis, and between the categories.
  void Grid();
  // Bars side by side, one group to a category.
  void SideBySideBars();
  // Stacks of segments from the axis outwards.
  void StackedBars();
  // One line per series: points joined by lines.
  void Lines();
  // Axis lines and ticks; the category axis also runs along the value 0.
  void Axes();
  // The numbers of the value axis, every k-th when they would crowd, and
  // the note of a divisor.
  void TickNumbers();
  void ScaleNote();
  // The names along the category axis.
  void CategoryNames();
  void AxisTitles();

  // Where a value lies along the value axis; the same clamped to the scale
  // and rounded to a pixel; where category i (from 0) starts its slot.
  double ValueAt(double v) const {
    return horizontal_ ? pl_ + scale_.Fraction(v) * (pr_ - pl_) : pb_ - scale_.Fraction(v) * (pb_ - pt_);
  }
  double PixelAt(double v) const { return Round(ValueAt(std::clamp(v, scale_.low, scale_.high))); }
  double SlotStart(int i) const { return (horizontal_ ? pt_ : pl_) + i * slot_; }
  // A bar of the category axis's slot from a to b, between the value pixels
  // from and to (both included).
  Rect BarRect(double a, double b, double from, double to) const {
    return horizontal_ ? Rect{std::min(from, to), a, std::max(from, to) + 1, b}
                       : Rect{a, std::min(from, to), b, std::max(from, to) + 1};
  }
  // The look of the j'th series shown (from 0): that of its number in the
  // table, shifted as the settings say.
  SeriesStyle SeriesStyleOf(int j) const {
    return StyleOf(data_.first_series - 1 + j + s_.series_shift, s_.plot_area.background);
  }
  // A bar in a series' style, edged in black where it is large enough.
  void FillBar(const Rect& bar, const SeriesStyle& style);

  Sketch& sketch_;
  const Screen& screen_;
  ChartSettings& s_;
  std::span<const std::string> labels_;
  const PlotData& data_;
  const int n_, m_;
  const bool horizontal_, line_, stacked_;
  ChartAxis& category_axis_;
  ChartAxis& value_axis_;

  Rect area_;
  double sx_ = 1, sy_ = 1;
  std::vector<std::string> names_;
  double widest_ = 0, label_height_ = 0, tick_height_ = 0, title_height_ = 0;
  int name_font_ = 1;  // of the category names
  Scale scale_;
  LegendLayout legend_;
  bool with_legend_ = false;
  double band_top_ = 0, band_bottom_ = 0, right_edge_ = 0, bottom_edge_ = 0;
  std::string value_title_, category_title_;
  Rect plot_;
  bool rotated_ = false, staggered_ = false;
  double pl_ = 0, pt_ = 0, pr_ = 0, pb_ = 0, slot_ = 0, zero_ = 0;
};

void PlotLayout::Run() {
  area_ = LayOutChartArea(sketch_, screen_, s_);
  sx_ = area_.width() / kDesignWidth;
  sy_ = area_.height() / kDesignHeight;
  MeasureNames();
  ChooseValueScale();
  PlaceLegend();
  PlacePlotArea();

  Drawing& record = sketch_.record();
  record.plot_area = plot_;
  record.ticks = scale_.ticks;
  pl_ = plot_.left;
  pt_ = plot_.top;
  pr_ = plot_.right - 1;
  pb_ = plot_.bottom - 1;
  slot_ = n_ > 0 ? (horizontal_ ? (pb_ - pt_ + 1) : (pr_ - pl_ + 1)) / n_ : 0;
  zero_ = PixelAt(0);

  sketch_.Fill(plot_, s_.plot_area.background, MarkRole::kBackground);
  Grid();
  if (line_)
    Lines();
  else if (stacked_)
    StackedBars();
  else
    SideBySideBars();
  Axes();
  if (s_.plot_area.border)
    sketch_.Frame(pl_, pt_, pr_, pb_, s_.plot_area.border_colour, s_.plot_area.border_style, MarkRole::kBorder);

  TickNumbers();
  ScaleNote();
  CategoryNames();
  AxisTitles();
  LayOutLegendBox(sketch_, s_.legend, legend_);
  LayOutTitles(sketch_, s_, area_);
}

void PlotLayout::MeasureNames() {
  const FontSet& fonts = sketch_.fonts();
  for (int i = 0; i < n_; ++i) {
    names_.push_back(Trimmed(labels_[static_cast<std::size_t>(i)]));
    widest_ = std::max(widest_, fonts.Measure(category_axis_.label_font, names_.back()).width);
  }
  name_font_ = category_axis_.label_font;
  label_height_ = fonts.Measure(category_axis_.label_font, "0").height;
  tick_height_ = fonts.Measure(value_axis_.label_font, "0").height;
  title_height_ = fonts.Measure(s_.main_title.font, "0").height;
}

void PlotLayout::ChooseValueScale() {
  double low = 0, high = 0;
  for (int i = 0; i < n_; ++i) {
    double up = 0, down = 0;
    for (int j = 0; j < m_; ++j) {
      const double v = Finite(data_.at(i, j));
      if (stacked_) {
        (v > 0 ? up : down) += v;
      } else {
        up = std::max(up, v);
        down = std::min(down, v);
      }
    }
    low = std::min(low, down);
    high = std::max(high, up);
  }
  scale_ = ChooseScale(low, high, value_axis_);
}

void PlotLayout::PlaceLegend() {
  std::vector<LegendEntry> entries;
  if (s_.legend.shown)
    for (int j = 0; j < static_cast<int>(data_.series_names.size()); ++j)
      if (!data_.series_names[static_cast<std::size_t>(j)].empty())
        entries.push_back(LegendEntry{data_.first_series + j, data_.series_names[static_cast<std::size_t>(j)],
                                      SeriesStyleOf(j)});
  with_legend_ = !entries.empty();
  // With a legend, bands under the titles and above the bottom edge are left
  // to the program's labels.
  band_top_ = area_.top + Round(96 * sy_);
  band_bottom_ = area_.top + Round(398 * sy_);
  if (!with_legend_) return;
  if (s_.legend.position == kLegendBottom)
    legend_ = LayOutLegend(sketch_.fonts(), s_.legend, entries, area_.left + 8, band_top_, area_.right - 8,
                           area_.bottom - 6);
  else
    legend_ = LayOutLegend(sketch_.fonts(), s_.legend, entries, area_.left, band_top_ + 4,
                           area_.right - Round(8 * sx_), area_.bottom - 8);
}

void PlotLayout::PlacePlotArea() {
  value_title_ = Trimmed(value_axis_.title.text);
  category_title_ = Trimmed(category_axis_.title.text);
  right_edge_ = with_legend_ && s_.legend.position != kLegendBottom ? legend_.box.left - 12
                : horizontal_                                       ? area_.right - Round(20 * sx_)
                                                                    : area_.right - Round(18 * sx_);
  bottom_edge_ = !with_legend_                          ? area_.bottom - 6
                 : s_.legend.position == kLegendBottom ? legend_.box.top - 4
                                                       : band_bottom_ - 2;
  if (!s_.plot_area.automatic()) {
    plot_ = Rect{static_cast<double>(s_.plot_area.left), static_cast<double>(s_.plot_area.top),
                 static_cast<double>(s_.plot_area.right) + 1, static_cast<double>(s_.plot_area.bottom) + 1};
    if (!horizontal_ && n_ > 0) rotated_ = widest_ > plot_.width() / n_ - 4;
  } else if (!horizontal_) {
    PlacePlotAreaOfColumns();
  } else {
    PlacePlotAreaOfBars();
  }
  if (s_.plot_area.automatic()) plot_.top = std::max(plot_.top, area_.top + title_height_);
  s_.plot_area.left = static_cast<int>(plot_.left);
  s_.plot_area.top = static_cast<int>(plot_.top);
  s_.plot_area.right = static_cast<int>(plot_.right) - 1;
  s_.plot_area.bottom = static_cast<int>(plot_.bottom) - 1;
}

void PlotLayout::PlacePlotAreaOfColumns() {
  plot_.left = area_.left + Round(77 * sx_);
  plot_.right = right_edge_;
  plot_.top = with_legend_ ? band_top_ + 4 : area_.top + Round(76 * sy_);
  double band = label_height_;
  if (n_ > 0 && widest_ > plot_.width() / n_ - 4) {
    // Names too wide for their slots: in two staggered rows where that is
    // enough, else reading upwards.
    if (with_legend_ && widest_ <= 2 * plot_.width() / n_ - 6) {
      staggered_ = true;
      band = 2 * label_height_;
    } else {
      rotated_ = true;
      band = UprightBand();
    }
  }
  if (!category_title_.empty()) band += sketch_.fonts().Measure(category_axis_.title.font, "0").height + 4;
  plot_.bottom = bottom_edge_ - band - 4;
}

double PlotLayout::UprightBand() {
  const double cap = Round(0.3 * area_.height());
  auto widest_in = [&](int font) {
    double widest = 0;
    for (const std::string& name : names_) widest = std::max(widest, sketch_.fonts().Measure(font, name).width);
    return widest;
  };
  if (widest_ <= cap) return std::ceil(widest_);
  double widest = widest_;
  while (name_font_ > 1 && widest > cap) widest = widest_in(--name_font_);
  if (widest <= cap) return std::ceil(widest);
  // As much as the bars across give their names, while the plot keeps
  // three tenths of the chart's height.
  const double room = bottom_edge_ - 4 - plot_.top - cap;
  return std::max(cap, std::min({std::ceil(widest), Round(0.3 * area_.width()) + 4, room}));
}

void PlotLayout::PlacePlotAreaOfBars() {
  plot_.left = area_.left + std::max(Round(75 * sx_), 8 + std::ceil(std::min(widest_, 0.3 * area_.width())) + 6);
  plot_.right = right_edge_;
  double below = tick_height_ + 4;
  if (!value_title_.empty()) below += sketch_.fonts().Measure(value_axis_.title.font, "0").height + 4;
  plot_.top = with_legend_ ? band_top_ + 4 : area_.top + Round(76 * sy_);
  plot_.bottom = bottom_edge_ - below;
  if (n_ > 0 && (plot_.bottom - plot_.top) / n_ < label_height_ + 1) {
    // Many categories: the plot starts right under the title and every row
    // is one line of the category names high.
    plot_.top = area_.top + Round(47 * sy_);
    plot_.bottom = std::min(plot_.bottom, plot_.top + n_ * label_height_);
  }
}

void PlotLayout::Grid() {
  // Grid lines in their axis's colour where it stands out from the plot
  // area, else in black or white.
  const int background = s_.plot_area.background;
  if (value_axis_.grid) {
    const int colour = LegibleColour(screen_.colours, value_axis_.colour, background);
    for (double t : scale_.ticks) {
      const double at = Round(ValueAt(t));
      if (horizontal_)
        sketch_.VLine(at, pt_, pb_, colour, value_axis_.grid_style, MarkRole::kGrid);
      else
        sketch_.HLine(pl_, pr_, at, colour, value_axis_.grid_style, MarkRole::kGrid);
    }
  }
  if (category_axis_.grid) {
    const int colour = LegibleColour(screen_.colours, category_axis_.colour, background);
    for (int i = 1; i < n_; ++i) {
      const double at = Round(SlotStart(i));
      if (horizontal_)
        sketch_.HLine(pl_, pr_, at, colour, category_axis_.grid_style, MarkRole::kGrid);
      else
        sketch_.VLine(at, pt_, pb_, colour, category_axis_.grid_style, MarkRole::kGrid);
    }
  }
}

void PlotLayout::FillBar(const Rect& bar, const SeriesStyle& style) {
  sketch_.Fill(bar, style, MarkRole::kBar);
  if (bar.width() > 2 && bar.height() > 2)
    sketch_.Frame(bar.left, bar.top, bar.right - 1, bar.bottom - 1, 0, kSolidLine, MarkRole::kBarEdge);
}

void PlotLayout::SideBySideBars() {
  // One series: one bar half a slot wide; several: a group of bars seven
  // tenths of a slot wide.
  Drawing& record = sketch_.record();
  for (int i = 0; i < n_; ++i) {
    const double middle = SlotStart(i) + slot_ / 2;
    const double group = m_ == 1 ? std::max(1.0, Round(slot_ * 0.5)) : std::max(1.0 * m_, Round(slot_ * 0.7));
    const double start = m_ == 1 ? Round(middle - std::max(0.5, Round(slot_ * 0.5) / 2))
                                 : Round(middle - group / 2);
    for (int j = 0; j < m_; ++j) {
      const float v = data_.at(i, j);
      const double end = PixelAt(Finite(v));
      const double a = m_ == 1 ? start : Round(start + j * group / m_);
      const double b = m_ == 1 ? Round(middle + std::max(0.5, Round(slot_ * 0.5) / 2))
                               : Round(start + (j + 1) * group / m_);
      const SeriesStyle style = SeriesStyleOf(j);
      Rect bar;
      if (end != zero_) {
        bar = BarRect(a, b, zero_, end);
        FillBar(bar, style);
      }
      record.bars.push_back(DrawnBar{data_.first_series + j, i + 1, v, bar, style.colour, style.pattern});
    }
  }
}

void PlotLayout::StackedBars() {
  // Stacks half a slot wide: positive values from the axis up (or to the
  // right), negative ones down (or to the left), in series order. Each
  // segment ends where the sum so far lies, so segments meet without gaps
  // or overlaps.
  Drawing& record = sketch_.record();
  // Away from the axis: up for a vertical chart (smaller y), right for a
  // horizontal one (larger x).
  const double away = horizontal_ ? 1 : -1;
  for (int i = 0; i < n_; ++i) {
    const double middle = SlotStart(i) + slot_ / 2;
    const double half = std::max(0.5, Round(slot_ * 0.5) / 2);
    const double a = Round(middle - half), b = Round(middle + half);
    double up = 0, down = 0;
    double up_edge = zero_, down_edge = zero_;  // the pixels the stacks have reached
    bool first_up = true;
    for (int j = 0; j < m_; ++j) {
      const float v = data_.at(i, j);
      const double value = Finite(v);
      const SeriesStyle style = SeriesStyleOf(j);
      Rect bar;
      if (value > 0) {
        up += value;
        const double edge = PixelAt(up);
        // The first positive segment takes in the axis's own pixel.
        const double near = first_up ? up_edge : up_edge + away;
        if (first_up ? (edge - near) * away > 0 : (edge - near) * away >= 0) {
          bar = BarRect(a, b, near, edge);
          first_up = false;
          up_edge = edge;
        }
      } else if (value < 0) {
        down += value;
        const double edge = PixelAt(down);
        const double near = down_edge - away;
        if ((near - edge) * away >= 0) {
          bar = BarRect(a, b, near, edge);
          down_edge = edge;
        }
      }
      if (!bar.empty()) FillBar(bar, style);
      record.bars.push_back(DrawnBar{data_.first_series + j, i + 1, v, bar, style.colour, style.pattern});
    }
  }
}

void PlotLayout::Lines() {
  Drawing& record = sketch_.record();
  for (int j = 0; j < m_; ++j) {
    const SeriesStyle style = SeriesStyleOf(j);
    double px = 0, py = 0;
    for (int i = 0; i < n_; ++i) {
      const float v = data_.at(i, j);
      const double x = Round(SlotStart(i) + slot_ / 2);
      const double y = PixelAt(Finite(v));
      if (i > 0 && s_.style != kPointsOnly) sketch_.Stroke(px + 0.5, py + 0.5, x + 0.5, y + 0.5, 2, style.colour,
                                                           MarkRole::kLine);
      const Rect mark{x - 2, y - 2, x + 3, y + 3};
      sketch_.Fill(mark, style.colour, MarkRole::kBar);
      record.bars.push_back(DrawnBar{data_.first_series + j, i + 1, v, mark, style.colour, 0});
      px = x;
      py = y;
    }
  }
}

void PlotLayout::Axes() {
  if (horizontal_) {
    sketch_.HLine(pl_, pr_, pb_, value_axis_.colour, kSolidLine, MarkRole::kAxis);
    sketch_.VLine(pl_, pt_, pb_, category_axis_.colour, kSolidLine, MarkRole::kAxis);
    if (zero_ != pl_) sketch_.VLine(zero_, pt_, pb_, category_axis_.colour, kSolidLine, MarkRole::kAxis);
    for (double t : scale_.ticks)
      sketch_.VLine(Round(ValueAt(t)), pb_, pb_ + 3, value_axis_.colour, kSolidLine, MarkRole::kTick);
  } else {
    sketch_.VLine(pl_, pt_, pb_, value_axis_.colour, kSolidLine, MarkRole::kAxis);
    sketch_.HLine(pl_, pr_, pb_, category_axis_.colour, kSolidLine, MarkRole::kAxis);
    if (zero_ != pb_) sketch_.HLine(pl_, pr_, zero_, category_axis_.colour, kSolidLine, MarkRole::kAxis);
    for (double t : scale_.ticks)
      sketch_.HLine(pl_ - 3, pl_, Round(ValueAt(t)), value_axis_.colour, kSolidLine, MarkRole::kTick);
  }
}

void PlotLayout::TickNumbers() {
  if (!value_axis_.labelled) return;
  const FontSet& fonts = sketch_.fonts();
  // The numbers stand on the chart area.
  const int colour = LegibleColour(screen_.colours, value_axis_.colour, s_.chart_area.background);
  std::vector<std::string> texts;
  double widest_tick = 0;
  for (double t : scale_.ticks) {
    texts.push_back(TickText(t, scale_));
    widest_tick = std::max(widest_tick, fonts.Measure(value_axis_.label_font, texts.back()).width);
  }
  const double spacing =
      scale_.ticks.size() > 1 ? std::fabs(ValueAt(scale_.ticks[1]) - ValueAt(scale_.ticks[0])) : 1e9;
  const double needed = horizontal_ ? widest_tick + 8 : tick_height_;
  const std::size_t every = spacing >= needed ? 1 : static_cast<std::size_t>(std::ceil(needed / spacing));
  for (std::size_t i = 0; i < scale_.ticks.size(); i += every) {
    const double at = ValueAt(scale_.ticks[i]);
    const double width = fonts.Measure(value_axis_.label_font, texts[i]).width;
    if (horizontal_)
      sketch_.Text(TextRole::kTick, at - width / 2, pb_ + 5, texts[i], value_axis_.label_font, colour, false);
    else
      sketch_.Text(TextRole::kTick, pl_ - 6 - width, at - tick_height_ / 2, texts[i], value_axis_.label_font, colour,
                   false);
  }
}

void PlotLayout::ScaleNote() {
  if (scale_.divisor == 1) return;
  const FontSet& fonts = sketch_.fonts();
  ChartTitle title = value_axis_.scale_title;
  if (Trimmed(title.text).empty()) title.text = ScaleText(scale_);
  const std::string text = Trimmed(title.text);
  const double width = fonts.Measure(title.font, text).width;
  const int colour = LegibleColour(screen_.colours, title.colour, s_.chart_area.background);
  if (horizontal_)
    sketch_.Text(TextRole::kScaleTitle, pr_ - width, pb_ + 5 + tick_height_, text, title.font, colour, false);
  else
    sketch_.Text(TextRole::kScaleTitle, std::max(area_.left + 2, pl_ - width / 2),
                 pt_ - fonts.Measure(title.font, text).height - 2, text, title.font, colour, false);
}

void PlotLayout::CategoryNames() {
  if (!category_axis_.labelled) return;
  const FontSet& fonts = sketch_.fonts();
  const int colour = LegibleColour(screen_.colours, category_axis_.colour, s_.chart_area.background);
  // A name longer than the room there is loses characters at its end rather
  // than running off the chart.
  const double room = horizontal_ ? pl_ - 6 - (area_.left + 4)
                      : rotated_  ? bottom_edge_ - (pb_ + 5)
                      : staggered_ ? std::max(2 * slot_ - 4, 0.0)
                                   : std::max(slot_ - 2, 0.0);
  const int font = name_font_;
  for (int i = 0; i < n_; ++i) {
    std::string name = names_[static_cast<std::size_t>(i)];
    while (!name.empty() && fonts.Measure(font, name).width > room) name.pop_back();
    if (name.empty()) continue;
    const double middle = SlotStart(i) + slot_ / 2;
    const TextBox box = fonts.Measure(font, name);
    if (horizontal_)
      sketch_.Text(TextRole::kCategory, pl_ - 6 - box.width, Round(middle - box.height / 2), name, font, colour,
                   false);
    else if (rotated_)
      sketch_.Text(TextRole::kCategory, Round(middle - box.height / 2), pb_ + 5 + box.width, name, font, colour,
                   true);
    else
      sketch_.Text(TextRole::kCategory, Round(middle - box.width / 2),
                   pb_ + 5 + (staggered_ && i % 2 == 1 ? label_height_ : 0), name, font, colour, false);
  }
}

void PlotLayout::AxisTitles() {
  const FontSet& fonts = sketch_.fonts();
  if (!value_title_.empty()) {
    const TextBox box = fonts.Measure(value_axis_.title.font, value_title_);
    if (horizontal_)
      sketch_.Text(TextRole::kAxisTitle, pl_ + (pr_ - pl_ - box.width) / 2, pb_ + 5 + tick_height_ + 4, value_title_,
                   value_axis_.title.font, value_axis_.title.colour, false);
    else
      sketch_.Text(TextRole::kAxisTitle, area_.left + 6, pt_ + (pb_ - pt_ + box.width) / 2, value_title_,
                   value_axis_.title.font, value_axis_.title.colour, true);
  }
  if (!category_title_.empty()) {
    const TextBox box = fonts.Measure(category_axis_.title.font, category_title_);
    if (horizontal_)
      sketch_.Text(TextRole::kAxisTitle, area_.left + 6, pt_ + (pb_ - pt_ + box.width) / 2, category_title_,
                   category_axis_.title.font, category_axis_.title.colour, true);
    else
      sketch_.Text(TextRole::kAxisTitle, pl_ + (pr_ - pl_ - box.width) / 2, bottom_edge_ - box.height,
                   category_title_, category_axis_.title.font, category_axis_.title.colour, false);
  }
}

}  // namespace

void LayOutPlot(Sketch& sketch, const Screen& screen, ChartSettings& settings, std::span<const std::string> labels,
                const PlotData& data) {
  PlotLayout(sketch, screen, settings, labels, data).Run();
}

}  // namespace talmero::chart_kit
