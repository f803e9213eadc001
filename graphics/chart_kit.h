// What the parts of the chart component share: the canvas on a framebuffer,
// the colours and patterns of the series, and the legend. Not for use
// outside the component.
#pragma once

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/chart.h"
#include "graphics/chart_maths.h"
#include "graphics/paint_target.h"

namespace talmero::chart_kit {

// The layout is laid out for a chart area of 640 x 480 and scaled to others.
constexpr double kDesignWidth = 640;
constexpr double kDesignHeight = 480;

// Patterns drawn over a series' colour: none, lines rising to the right,
// lines falling to the right, both.
inline constexpr int kSolid = 0;
inline constexpr int kRising = 1;
inline constexpr int kFalling = 2;
inline constexpr int kCrossed = 3;

struct SeriesStyle {
  int colour = 14;
  int pattern = kSolid;
};

// The style of series index i (from 0) on a plot area of that background:
// the colours in turn (never the background's), then again with each
// pattern, so that 30 series and more all look different.
SeriesStyle StyleOf(int index, int background);

// A canvas of the drawing module on the framebuffer's pixels. Where there
// is no module (it could not be loaded) the canvas draws nothing.
class Canvas {
 public:
  explicit Canvas(Framebuffer& frame) : frame_(frame), draw_(DrawingModule()) {
    if (draw_ != nullptr) target_.canvas = draw_->canvas_open(frame.pixels.data(), frame.width, frame.height);
    if (target_.canvas == nullptr) draw_ = nullptr;
    target_.draw = draw_;
  }
  ~Canvas() {
    if (draw_ != nullptr) draw_->canvas_close(target_.canvas);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  PaintTarget& target() { return target_; }
  Framebuffer& frame() { return frame_; }

  // The module's drawing operations on this canvas.
  void NewPath() { Call(draw_ ? draw_->new_path : nullptr); }
  void MoveTo(double x, double y) { Call(draw_ ? draw_->move_to : nullptr, x, y); }
  void LineTo(double x, double y) { Call(draw_ ? draw_->line_to : nullptr, x, y); }
  void Arc(double xc, double yc, double radius, double angle1, double angle2) {
    Call(draw_ ? draw_->arc : nullptr, xc, yc, radius, angle1, angle2);
  }
  void ClosePath() { Call(draw_ ? draw_->close_path : nullptr); }
  void FillPath() { Call(draw_ ? draw_->fill : nullptr); }
  void Stroke() { Call(draw_ ? draw_->stroke : nullptr); }
  void Clip() { Call(draw_ ? draw_->clip : nullptr); }
  void Save() { Call(draw_ ? draw_->save : nullptr); }
  void Restore() { Call(draw_ ? draw_->restore : nullptr); }
  void SetLineWidth(double width) { Call(draw_ ? draw_->set_line_width : nullptr, width); }

  void Colour(int colour) {
    const std::uint32_t rgb = frame_.Colour(colour);
    Call(draw_ ? draw_->set_source_rgb : nullptr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
         (rgb & 0xFF) / 255.0);
  }
  // Fills whole pixels: left and top inclusive, right and bottom exclusive.
  void Fill(const Rect& r, int colour) {
    const double l = Round(r.left), t = Round(r.top), rr = Round(r.right), b = Round(r.bottom);
    if (rr <= l || b <= t) return;
    Colour(colour);
    Call(draw_ ? draw_->rectangle : nullptr, l, t, rr - l, b - t);
    FillPath();
  }
  // A one-pixel line from (x0, y) to (x1, y), both ends included.
  void HLine(double x0, double x1, double y, int colour, int style = kSolidLine) {
    Segments(Round(std::min(x0, x1)), Round(std::max(x0, x1)), style,
             [&](double a, double b) { Fill({a, Round(y), b + 1, Round(y) + 1}, colour); });
  }
  void VLine(double x, double y0, double y1, int colour, int style = kSolidLine) {
    Segments(Round(std::min(y0, y1)), Round(std::max(y0, y1)), style,
             [&](double a, double b) { Fill({Round(x), a, Round(x) + 1, b + 1}, colour); });
  }
  // Fills a rectangle in a series' colour and pattern.
  void Fill(const Rect& r, const SeriesStyle& style);
  // Sets the pixels of a pattern (black lines) inside the rectangle, and
  // inside the clip of the context (a caller clips to a slice).
  void Pattern(const Rect& bounds, int pattern);
  // The outline of a rectangle given by its inclusive corners.
  void Frame(double left, double top, double right, double bottom, int colour, int style = kSolidLine) {
    HLine(left, right, top, colour, style);
    HLine(left, right, bottom, colour, style);
    VLine(left, top, bottom, colour, style);
    VLine(right, top, bottom, colour, style);
  }

 private:
  template <typename... Args>
  void Call(void (*operation)(TalmeroCanvas*, Args...), Args... args) {
    if (operation != nullptr) operation(target_.canvas, args...);
  }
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
  const TalmeroDrawing* draw_;
  PaintTarget target_;
};

// A text as it is laid out: trailing blanks (and the zero bytes of a field
// that was never written) do not count.
std::string Trimmed(std::string_view text);

double Finite(float value);

// The colour for small texts (numbers and names beside an axis) in a
// colour asked for over a background: that colour where it stands out
// enough from the background in the colours of a mode with that many
// colours, else black or white, whichever stands out more.
int LegibleColour(int mode_colours, int colour, int background);

// One entry of a legend: a key in the series' style and its name.
struct LegendEntry {
  int series = 1;
  std::string name;
  SeriesStyle style;
};

struct LegendLayout {
  Rect box;  // empty: no legend
  std::vector<LegendEntry> entries;
  int columns = 0, rows = 0;
  double row_height = 0, column_width = 0;
  bool by_rows = false;  // entries run along the rows (else down the columns)
};

// A legend's box and grid. At the right (beside or right of the plot): the
// box's top at top, its right edge at right, as many columns as it takes to
// keep above bottom. Below the plot: as many columns as fit between left
// and right, the box's bottom at bottom.
LegendLayout LayOutLegend(const FontSet& fonts, const ChartLegend& legend, std::vector<LegendEntry> entries,
                          double left, double top, double right, double bottom);

}  // namespace talmero::chart_kit
