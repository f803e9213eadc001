#include "platform/chart.h"

#include <cairo.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace talmero {

namespace {

// Colours of the series, in order.
constexpr int kSeriesColours[] = {14, 12, 11, 10, 13, 15, 9, 6, 3, 5, 4, 2, 1, 7, 8};

// The layout is laid out for a chart area of 640 x 480 and scaled to others.
constexpr double kDesignWidth = 640;
constexpr double kDesignHeight = 480;

// A cairo context on the framebuffer's pixels.
class Canvas {
 public:
  explicit Canvas(Framebuffer& frame) : frame_(frame) {
    surface_ = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(frame.pixels.data()),
                                                   CAIRO_FORMAT_ARGB32, frame.width, frame.height, frame.width * 4);
    cr_ = cairo_create(surface_);
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
  }
  ~Canvas() {
    cairo_destroy(cr_);
    cairo_surface_flush(surface_);
    cairo_surface_destroy(surface_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  cairo_t* cr() { return cr_; }

  void Colour(int colour) {
    const std::uint32_t rgb = frame_.Colour(colour);
    cairo_set_source_rgb(cr_, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
  }
  // Fills whole pixels: left and top inclusive, right and bottom exclusive.
  void Fill(const Rect& r, int colour) {
    const double l = std::round(r.left), t = std::round(r.top), rr = std::round(r.right), b = std::round(r.bottom);
    if (rr <= l || b <= t) return;
    Colour(colour);
    cairo_rectangle(cr_, l, t, rr - l, b - t);
    cairo_fill(cr_);
  }
  // A one-pixel line from (x0, y) to (x1, y), both ends included.
  void HLine(double x0, double x1, double y, int colour, int style = kSolidLine) {
    Segments(std::round(std::min(x0, x1)), std::round(std::max(x0, x1)), style,
             [&](double a, double b) { Fill({a, std::round(y), b + 1, std::round(y) + 1}, colour); });
  }
  void VLine(double x, double y0, double y1, int colour, int style = kSolidLine) {
    Segments(std::round(std::min(y0, y1)), std::round(std::max(y0, y1)), style,
             [&](double a, double b) { Fill({std::round(x), a, std::round(x) + 1, b + 1}, colour); });
  }
  // The outline of a rectangle given by its inclusive corners.
  void Frame(double left, double top, double right, double bottom, int colour, int style = kSolidLine) {
    HLine(left, right, top, colour, style);
    HLine(left, right, bottom, colour, style);
    VLine(left, top, bottom, colour, style);
    VLine(right, top, bottom, colour, style);
  }

 private:
  template <typename Draw>
  static void Segments(double from, double to, int style, Draw draw) {
    if (style != kDashedLine && style != kDottedLine) {
      draw(from, to);
      return;
    }
    const double on = style == kDashedLine ? 4 : 1, off = style == kDashedLine ? 3 : 2;
    for (double a = from; a <= to; a += on + off) draw(a, std::min(to, a + on - 1));
  }
  Framebuffer& frame_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
};

// A text as it is laid out: trailing blanks (and the zero bytes of a field
// that was never written) do not count.
std::string Trimmed(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\0')) --end;
  return std::string(text.substr(0, end));
}

// The value scale of an axis.
struct Scale {
  double low = 0, high = 1, step = 1;
  int decimals = 0;
  double divisor = 1;  // the numbers at the ticks are written divided by this
  std::vector<double> ticks;
  double Fraction(double v) const { return (v - low) / (high - low); }
};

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
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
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
    const double scaled_step = shown_step * std::pow(10.0, s.decimals);
    if (std::fabs(scaled_step - std::round(scaled_step)) < 1e-6 * std::max(1.0, scaled_step)) break;
  }
  return s;
}

std::string TickText(double value, const Scale& scale) {
  double shown = value / scale.divisor;
  if (std::fabs(shown) < scale.step / scale.divisor / 1e6) shown = 0;
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, shown, std::chars_format::fixed, scale.decimals);
  std::string out(text, result.ptr);
  if (out == "-0" || out.find_first_not_of("-0.") == std::string::npos) out = out.substr(out[0] == '-' ? 1 : 0);
  return out;
}

std::string ScaleText(const Scale& scale) {
  if (scale.divisor == 1000) return "(x 1000)";
  if (scale.divisor == 1e6) return "(x 1000000)";
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, static_cast<int>(std::lround(std::log10(scale.divisor))));
  return "(x 1E+" + std::string(text, result.ptr) + ")";
}

double Finite(float value) { return std::isfinite(value) ? static_cast<double>(value) : 0.0; }

}  // namespace

bool ChartComponent::SetChartMode(int mode) { return display_.SetMode(mode); }

void ChartComponent::ResetChartSettings(ChartSettings& settings, int kind, int style) {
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

void ChartComponent::Text(TextRole role, double x, double y, std::string_view text, int font, int colour, bool up) {
  Framebuffer& frame = display_.frame();
  if (frame.mode == 0) return;
  Canvas canvas(frame);
  canvas.Colour(colour);
  const Rect ink = fonts_.Draw(canvas.cr(), font, x, y, text, up);
  frame.drawing.texts.push_back(DrawnText{role, std::round(x), std::round(y), up, std::string(text), font, colour, ink});
}

void ChartComponent::PlaceText(int x, int y, std::string_view text, int font, int colour) {
  Text(TextRole::kLabel, x, y, text, font, colour, false);
}

void ChartComponent::PlaceTextUp(int x, int y, std::string_view text, int font, int colour) {
  Text(TextRole::kLabel, x, y, text, font, colour, true);
}

void ChartComponent::PlotSeries(ChartSettings& s, std::span<const std::string> labels, std::span<const float> values,
                                int count) {
  Framebuffer& frame = display_.frame();
  if (frame.mode == 0) return;
  const int n = std::clamp(count, 0, static_cast<int>(std::min(labels.size(), values.size())));
  const bool horizontal = s.kind == kHorizontalBarChart;
  const bool line = s.kind == kLineChart || s.kind == kScatterChart;

  // Chart area.
  Rect area{0, 0, static_cast<double>(frame.width), static_cast<double>(frame.height)};
  if (!s.chart_area.automatic())
    area = Rect{static_cast<double>(s.chart_area.left), static_cast<double>(s.chart_area.top),
                static_cast<double>(s.chart_area.right) + 1, static_cast<double>(s.chart_area.bottom) + 1};
  const double sx = area.width() / kDesignWidth, sy = area.height() / kDesignHeight;

  // The axes: which one carries the categories, which the values.
  ChartAxis& category_axis = horizontal ? s.vertical_axis : s.horizontal_axis;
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

  double low = 0, high = 0;
  for (int i = 0; i < n; ++i) {
    low = std::min(low, Finite(values[static_cast<std::size_t>(i)]));
    high = std::max(high, Finite(values[static_cast<std::size_t>(i)]));
  }
  const Scale scale = ChooseScale(low, high, value_axis);
  const bool scaled = scale.divisor != 1;

  // Plot area: below the title and a band of two lines for the program's
  // own labels; the axis titles, numbers and category names around it.
  Rect plot;
  bool rotated = false;
  const std::string value_title = Trimmed(value_axis.title.text);
  const std::string category_title = Trimmed(category_axis.title.text);
  if (!s.plot_area.automatic()) {
    plot = Rect{static_cast<double>(s.plot_area.left), static_cast<double>(s.plot_area.top),
                static_cast<double>(s.plot_area.right) + 1, static_cast<double>(s.plot_area.bottom) + 1};
    if (!horizontal && n > 0) rotated = widest > plot.width() / n - 4;
  } else if (!horizontal) {
    plot.left = area.left + std::round(77 * sx);
    plot.right = area.right - std::round(18 * sx);
    plot.top = area.top + std::round(76 * sy);
    double band = label_height;
    if (n > 0 && widest > plot.width() / n - 4) {
      rotated = true;
      band = std::min(std::ceil(widest), std::round(0.3 * area.height()));
    }
    if (!category_title.empty()) band += fonts_.Measure(category_axis.title.font, "0").height + 4;
    plot.bottom = area.bottom - 6 - band - 4;
  } else {
    plot.left = area.left + std::max(std::round(75 * sx), 8 + std::ceil(std::min(widest, 0.3 * area.width())) + 6);
    plot.right = area.right - std::round(20 * sx);
    double below = tick_height + 4;
    if (!value_title.empty()) below += fonts_.Measure(value_axis.title.font, "0").height + 4;
    plot.top = area.top + std::round(76 * sy);
    plot.bottom = area.bottom - 6 - below;
    if (n > 0 && (plot.bottom - plot.top) / n < label_height + 1) {
      // Many categories: the plot starts right under the title and every
      // row is one line of the category names high.
      plot.top = area.top + std::round(47 * sy);
      plot.bottom = std::min(plot.bottom, plot.top + n * label_height);
    }
  }
  if (s.plot_area.automatic()) plot.top = std::max(plot.top, area.top + title_height);

  s.chart_area.left = static_cast<int>(area.left);
  s.chart_area.top = static_cast<int>(area.top);
  s.chart_area.right = static_cast<int>(area.right) - 1;
  s.chart_area.bottom = static_cast<int>(area.bottom) - 1;
  s.plot_area.left = static_cast<int>(plot.left);
  s.plot_area.top = static_cast<int>(plot.top);
  s.plot_area.right = static_cast<int>(plot.right) - 1;
  s.plot_area.bottom = static_cast<int>(plot.bottom) - 1;

  Drawing& record = frame.drawing;
  record.chart_area = area;
  record.plot_area = plot;
  record.ticks = scale.ticks;
  record.bars.clear();

  const double pl = plot.left, pt = plot.top, pr = plot.right - 1, pb = plot.bottom - 1;
  // Where a value lies along the value axis, and where category i (from 0)
  // has its slot along the category axis.
  auto value_at = [&](double v) {
    return horizontal ? pl + scale.Fraction(v) * (pr - pl) : pb - scale.Fraction(v) * (pb - pt);
  };
  const double slot = n > 0 ? (horizontal ? (pb - pt + 1) : (pr - pl + 1)) / n : 0;
  auto slot_start = [&](int i) { return (horizontal ? pt : pl) + i * slot; };

  {
    Canvas canvas(frame);
    canvas.Fill(area, s.chart_area.background);
    if (s.chart_area.border)
      canvas.Frame(area.left, area.top, area.right - 1, area.bottom - 1, s.chart_area.border_colour,
                   s.chart_area.border_style);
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

    const double zero = std::round(value_at(std::clamp(0.0, scale.low, scale.high)));
    const int colour = kSeriesColours[0];
    if (!line) {
      // Bars side by side (one series: one bar per category), half a slot wide.
      for (int i = 0; i < n; ++i) {
        const float v = values[static_cast<std::size_t>(i)];
        const double end = std::round(value_at(std::clamp(Finite(v), scale.low, scale.high)));
        const double middle = slot_start(i) + slot / 2;
        const double half = std::max(0.5, std::round(slot * 0.5) / 2);
        const double a = std::round(middle - half), b = std::round(middle + half);
        Rect bar;
        if (end != zero) {
          bar = horizontal ? Rect{std::min(zero, end), a, std::max(zero, end) + 1, b}
                           : Rect{a, std::min(zero, end), b, std::max(zero, end) + 1};
          canvas.Fill(bar, colour);
          if (bar.width() > 2 && bar.height() > 2) canvas.Frame(bar.left, bar.top, bar.right - 1, bar.bottom - 1, 0);
        }
        record.bars.push_back(DrawnBar{1, i + 1, v, bar, colour});
      }
    } else {
      // Points joined by lines.
      double px = 0, py = 0;
      for (int i = 0; i < n; ++i) {
        const float v = values[static_cast<std::size_t>(i)];
        const double x = std::round(slot_start(i) + slot / 2);
        const double y = std::round(value_at(std::clamp(Finite(v), scale.low, scale.high)));
        if (i > 0 && s.style != kPointsOnly) {
          canvas.Colour(colour);
          cairo_set_line_width(canvas.cr(), 2);
          cairo_move_to(canvas.cr(), px + 0.5, py + 0.5);
          cairo_line_to(canvas.cr(), x + 0.5, y + 0.5);
          cairo_stroke(canvas.cr());
        }
        const Rect mark{x - 2, y - 2, x + 3, y + 3};
        canvas.Fill(mark, colour);
        record.bars.push_back(DrawnBar{1, i + 1, v, mark, colour});
        px = x;
        py = y;
      }
    }

    // Axis lines; the category axis also runs along the value 0.
    if (horizontal) {
      canvas.HLine(pl, pr, pb, value_axis.colour);
      canvas.VLine(pl, pt, pb, category_axis.colour);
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

  // Numbers of the value axis, every k-th when they would crowd.
  if (value_axis.labelled) {
    std::vector<std::string> texts;
    double widest_tick = 0;
    for (double t : scale.ticks) {
      texts.push_back(TickText(t, scale));
      widest_tick = std::max(widest_tick, fonts_.Measure(value_axis.label_font, texts.back()).width);
    }
    const double spacing =
        scale.ticks.size() > 1 ? std::fabs(value_at(scale.ticks[1]) - value_at(scale.ticks[0])) : 1e9;
    const double needed = horizontal ? widest_tick + 8 : tick_height;
    const std::size_t every = spacing >= needed ? 1 : static_cast<std::size_t>(std::ceil(needed / spacing));
    for (std::size_t i = 0; i < scale.ticks.size(); i += every) {
      const double at = value_at(scale.ticks[i]);
      const double width = fonts_.Measure(value_axis.label_font, texts[i]).width;
      if (horizontal)
        Text(TextRole::kTick, at - width / 2, pb + 5, texts[i], value_axis.label_font, value_axis.colour, false);
      else
        Text(TextRole::kTick, pl - 6 - width, at - tick_height / 2, texts[i], value_axis.label_font,
             value_axis.colour, false);
    }
  }
  if (scaled) {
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
    const double room = horizontal ? pl - 6 - (area.left + 4)
                        : rotated  ? area.bottom - 6 - (pb + 5)
                                   : std::max(slot - 2, 0.0);
    for (int i = 0; i < n; ++i) {
      std::string name = names[static_cast<std::size_t>(i)];
      while (!name.empty() && fonts_.Measure(category_axis.label_font, name).width > room) name.pop_back();
      if (name.empty()) continue;
      const double middle = slot_start(i) + slot / 2;
      const TextBox box = fonts_.Measure(category_axis.label_font, name);
      if (horizontal)
        Text(TextRole::kCategory, pl - 6 - box.width, std::round(middle - box.height / 2), name,
             category_axis.label_font, category_axis.colour, false);
      else if (rotated)
        Text(TextRole::kCategory, std::round(middle - box.height / 2), pb + 5 + box.width, name,
             category_axis.label_font, category_axis.colour, true);
      else
        Text(TextRole::kCategory, std::round(middle - box.width / 2), pb + 5, name, category_axis.label_font,
             category_axis.colour, false);
    }
  }

  // Axis titles.
  if (!value_title.empty()) {
    const TextBox box = fonts_.Measure(value_axis.title.font, value_title);
    if (horizontal)
      Text(TextRole::kAxisTitle, pl + (pr - pl - box.width) / 2, pb + 5 + tick_height + 4, value_title,
           value_axis.title.font, value_axis.title.colour, false);
    else
      Text(TextRole::kAxisTitle, area.left + 6, pt + (pb - pt + box.width) / 2, value_title, value_axis.title.font,
           value_axis.title.colour, true);
  }
  if (!category_title.empty()) {
    const TextBox box = fonts_.Measure(category_axis.title.font, category_title);
    if (horizontal)
      Text(TextRole::kAxisTitle, area.left + 6, pt + (pb - pt + box.width) / 2, category_title,
           category_axis.title.font, category_axis.title.colour, true);
    else
      Text(TextRole::kAxisTitle, pl + (pr - pl - box.width) / 2, area.bottom - 6 - box.height, category_title,
           category_axis.title.font, category_axis.title.colour, false);
  }

  // Titles.
  double y = area.top + std::round(8 * sy);
  for (const ChartTitle* title : {&s.main_title, &s.sub_title}) {
    const std::string text = Trimmed(title->text);
    if (text.empty()) continue;
    const TextBox box = fonts_.Measure(title->font, text);
    double x = area.left + (area.width() - box.width) / 2;
    if (title->justify == kJustifyLeft) x = area.left + 8;
    if (title->justify == kJustifyRight) x = area.right - 8 - box.width;
    Text(title == &s.main_title ? TextRole::kMainTitle : TextRole::kSubTitle, std::round(x), y, text, title->font,
         title->colour, false);
    y += box.height + 2;
  }
}

}  // namespace talmero
