// Pie charts of the chart component.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <vector>

#include "graphics/chart.h"
#include "graphics/chart_kit.h"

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

namespace {

// How far an exploded slice is pulled out, as a part of the radius.
constexpr double kExplode = 0.1;
// The gap between the pie (with its slices pulled out) and the shares.
constexpr double kShareGap = 8;

double Radians(double degrees_from_top) { return (degrees_from_top - 90) * std::numbers::pi / 180; }

// A share as a percentage with one decimal: "43.5%".
std::string ShareText(double share) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, std::round(share * 1000) / 10, std::chars_format::fixed, 1);
  return std::string(text, result.ptr) + "%";
}

struct ShareLabel {
  std::string text;
  double width = 0;
  double rim_x = 0, rim_y = 0;  // where the leader starts, on the slice's edge
  double wanted = 0;            // the top it would have beside its slice
  double top = 0;
  bool right = true;            // on the right of the pie
};

// Moves the labels of one side apart, keeping their order from the top and
// keeping them between top and bottom (their tops).
void Spread(std::vector<ShareLabel*>& side, double height, double top, double bottom) {
  std::sort(side.begin(), side.end(), [](const ShareLabel* a, const ShareLabel* b) { return a->wanted < b->wanted; });
  double next = top;
  for (ShareLabel* label : side) {
    label->top = std::max(label->wanted, next);
    next = label->top + height;
  }
  double limit = bottom;
  for (auto it = side.rbegin(); it != side.rend(); ++it) {
    (*it)->top = std::min((*it)->top, limit);
    limit = (*it)->top - height;
  }
  for (ShareLabel* label : side) label->top = std::max(label->top, top);
}

}  // namespace

void ChartComponent::PlotPie(ChartSettings& s, std::span<const std::string> labels, std::span<const float> values,
                             std::span<const std::int16_t> explode, int count) {
  Framebuffer& frame = display_.frame();
  if (frame.mode == 0) return;
  const int n = std::clamp(count, 0, static_cast<int>(std::min(labels.size(), values.size())));
  const Rect area = ChartArea(s);
  const double sx = area.width() / kDesignWidth, sy = area.height() / kDesignHeight;

  // The legend names every slice that has a name.
  std::vector<LegendEntry> entries;
  if (s.legend.shown)
    for (int i = 0; i < n; ++i) {
      std::string name = Trimmed(labels[static_cast<std::size_t>(i)]);
      if (!name.empty()) entries.push_back(LegendEntry{i + 1, std::move(name), StyleOf(i, s.plot_area.background)});
    }
  // Under the titles, a band for the program's labels; the plot and the
  // legend below it.
  const double top = area.top + std::round(76 * sy);
  const double bottom = area.bottom - std::round(8 * sy);
  LegendLayout legend = chart_kit::LayOutLegend(fonts_, s.legend, entries, area.left + std::round(8 * sx), top,
                                                area.right - std::round(8 * sx), bottom);
  const bool at_bottom = s.legend.position == kLegendBottom;
  Rect plot{area.left + std::round(8 * sx), top,
            legend.box.empty() || at_bottom ? area.right - std::round(8 * sx) : legend.box.left - 10,
            legend.box.empty() || !at_bottom ? bottom : legend.box.top - 6};
  if (!s.plot_area.automatic())
    plot = Rect{static_cast<double>(s.plot_area.left), static_cast<double>(s.plot_area.top),
                static_cast<double>(s.plot_area.right) + 1, static_cast<double>(s.plot_area.bottom) + 1};
  s.plot_area.left = static_cast<int>(plot.left);
  s.plot_area.top = static_cast<int>(plot.top);
  s.plot_area.right = static_cast<int>(plot.right) - 1;
  s.plot_area.bottom = static_cast<int>(plot.bottom) - 1;
  Drawing& record = record_;
  record.plot_area = plot;
  record.ticks.clear();

  double total = 0;
  for (int i = 0; i < n; ++i) total += std::max(0.0, Finite(values[static_cast<std::size_t>(i)]));
  const bool shares = s.style == kPercentages;
  const int share_font = s.data_font;
  const double share_height = fonts_.Measure(share_font, "0").height;
  const double share_width = fonts_.Measure(share_font, "100.0%").width;

  // The radius leaves room for slices pulled out and for the shares beside
  // them.
  const double room_x = plot.width() / 2 - (shares ? share_width + kShareGap + 6 : 6);
  const double room_y = plot.height() / 2 - (shares ? share_height + 6 : 6);
  const double radius = std::max(8.0, std::floor(std::min(room_x, room_y) / (1 + kExplode)));
  const double cx = std::round(plot.left + plot.width() / 2), cy = std::round(plot.top + plot.height() / 2);
  const double label_radius = radius * (1 + kExplode) + kShareGap;

  std::vector<ShareLabel> share_labels;
  {
    Canvas canvas(frame);
    canvas.Fill(plot, s.plot_area.background);
    cairo_t* cr = canvas.cr();
    double angle = 0;
    for (int i = 0; i < n; ++i) {
      const float v = values[static_cast<std::size_t>(i)];
      const double share = total > 0 ? std::max(0.0, Finite(v)) / total : 0;
      const double sweep = 360 * share;
      const bool exploded = static_cast<std::size_t>(i) < explode.size() && explode[static_cast<std::size_t>(i)] != 0;
      const double middle = angle + sweep / 2;
      const double pull = exploded ? radius * kExplode : 0;
      const double x = std::round(cx + pull * std::cos(Radians(middle)));
      const double y = std::round(cy + pull * std::sin(Radians(middle)));
      const SeriesStyle style = StyleOf(i, s.plot_area.background);
      if (sweep > 0) {
        auto path = [&] {
          cairo_new_path(cr);
          if (sweep < 360) cairo_move_to(cr, x, y);
          cairo_arc(cr, x, y, radius, Radians(angle), Radians(angle + sweep));
          cairo_close_path(cr);
        };
        path();
        canvas.Colour(style.colour);
        cairo_fill(cr);
        if (style.pattern != chart_kit::kSolid) {
          cairo_save(cr);
          path();
          cairo_clip(cr);
          canvas.Pattern(Rect{x - radius - 1, y - radius - 1, x + radius + 2, y + radius + 2}, style.pattern);
          cairo_restore(cr);
        }
        // A black edge sets each slice off from the next.
        path();
        canvas.Colour(0);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        if (shares) {
          ShareLabel label;
          label.text = ShareText(share);
          label.width = fonts_.Measure(share_font, label.text).width;
          label.rim_x = x + (radius + 1) * std::cos(Radians(middle));
          label.rim_y = y + (radius + 1) * std::sin(Radians(middle));
          label.right = std::sin(middle * std::numbers::pi / 180) >= 0;
          label.wanted = cy + label_radius * std::sin(Radians(middle)) - share_height / 2;
          share_labels.push_back(label);
        }
      }
      record.slices.push_back(DrawnSlice{i + 1, v, share, angle, angle + sweep, exploded, x, y, radius, style.colour,
                                         style.pattern});
      angle += sweep;
    }
    if (total <= 0) {
      // Nothing to share out: the outline of the pie alone.
      cairo_new_path(cr);
      cairo_arc(cr, cx, cy, radius, 0, 2 * std::numbers::pi);
      canvas.Colour(7);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
    }
    if (s.plot_area.border)
      canvas.Frame(plot.left, plot.top, plot.right - 1, plot.bottom - 1, s.plot_area.border_colour,
                   s.plot_area.border_style);

    // The shares beside their slices, moved apart where they would meet, and
    // kept clear of the pie: each as near to the centre's level as the
    // circle through the labels allows.
    std::vector<ShareLabel*> left, right;
    for (ShareLabel& label : share_labels) (label.right ? right : left).push_back(&label);
    for (auto* side : {&left, &right}) Spread(*side, share_height, plot.top + 3, plot.bottom - 3 - share_height);
    canvas.Colour(s.legend.text_colour);
    for (ShareLabel& label : share_labels) {
      const double near = std::max(0.0, std::fabs(label.top + share_height / 2 - cy) - share_height / 2);
      const double reach = near < label_radius ? std::sqrt(label_radius * label_radius - near * near) : 0;
      const double edge = label.right ? cx + reach : cx - reach;
      label.rim_x = std::round(label.rim_x);
      label.rim_y = std::round(label.rim_y);
      if (std::fabs(label.top - label.wanted) > 2) {
        // A leader from the slice to its share.
        cairo_new_path(cr);
        cairo_move_to(cr, label.rim_x + 0.5, label.rim_y + 0.5);
        cairo_line_to(cr, std::round(edge + (label.right ? -2 : 2)) + 0.5, std::round(label.top + share_height / 2) + 0.5);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
      }
      label.rim_x = label.right ? std::round(edge) : std::round(edge - label.width);  // where the text goes
    }
  }
  for (const ShareLabel& label : share_labels)
    Text(TextRole::kShare, label.rim_x, std::round(label.top), label.text, share_font, s.legend.text_colour, false);

  Legend(s.legend, legend);
  Titles(s, area);
}

}  // namespace talmero
