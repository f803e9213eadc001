#include "graphics/chart_painter.h"

#include <cmath>
#include <numbers>

#include "graphics/chart_kit.h"

namespace talmero::chart_kit {

namespace {

// Degrees clockwise from the top as the canvas's radians.
double Radians(double degrees_from_top) { return (degrees_from_top - 90) * std::numbers::pi / 180; }

// A slice: filled in its colour, its pattern clipped to it, edged in black.
void PaintSlice(Canvas& canvas, const Mark& m) {
  auto path = [&] {
    canvas.NewPath();
    if (m.end - m.start < 360) canvas.MoveTo(m.x0, m.y0);
    canvas.Arc(m.x0, m.y0, m.radius, Radians(m.start), Radians(m.end));
    canvas.ClosePath();
  };
  path();
  canvas.Colour(m.colour);
  canvas.FillPath();
  if (m.pattern != kSolid) {
    canvas.Save();
    path();
    canvas.Clip();
    canvas.Pattern(Rect{m.x0 - m.radius - 1, m.y0 - m.radius - 1, m.x0 + m.radius + 2, m.y0 + m.radius + 2},
                   m.pattern);
    canvas.Restore();
  }
  path();
  canvas.Colour(0);
  canvas.SetLineWidth(1);
  canvas.Stroke();
}

// A straight line of the mark's width between its two points.
void PaintStroke(Canvas& canvas, const Mark& m) {
  canvas.Colour(m.colour);
  canvas.SetLineWidth(m.width);
  canvas.NewPath();
  canvas.MoveTo(m.x0, m.y0);
  canvas.LineTo(m.x1, m.y1);
  canvas.Stroke();
}

// The one-pixel outline of a circle.
void PaintRing(Canvas& canvas, const Mark& m) {
  canvas.NewPath();
  canvas.Arc(m.x0, m.y0, m.radius, 0, 2 * std::numbers::pi);
  canvas.Colour(m.colour);
  canvas.SetLineWidth(1);
  canvas.Stroke();
}

// The one place where a text of a chart reaches the screen.
// Draws the text and lists it among the frame's texts, for a display that
// shows texts as characters.
void PaintText(Canvas& canvas, const FontSet& fonts, const DrawnText& text) {
  canvas.Colour(text.colour);
  fonts.Draw(canvas.target(), text.font, text.x, text.y, text.text, text.up);
  const auto size = fonts.Measure(text.font, text.text);
  canvas.frame().texts.push_back(FrameText{text.x, text.y, text.up, text.text, text.colour, size.width, size.height});
}

}  // namespace

void Paint(Framebuffer& frame, const FontSet& fonts, const Drawing& record, std::size_t first) {
  if (frame.mode == 0 || first >= record.marks.size()) return;
  Canvas canvas(frame);
  for (std::size_t i = first; i < record.marks.size(); ++i) {
    const Mark& m = record.marks[i];
    switch (m.kind) {
      case MarkKind::kBox:
        canvas.Fill(m.rect, SeriesStyle{m.colour, m.pattern});
        break;
      case MarkKind::kAcross:
        canvas.HLine(m.x0, m.x1, m.y0, m.colour, m.style);
        break;
      case MarkKind::kDown:
        canvas.VLine(m.x0, m.y0, m.y1, m.colour, m.style);
        break;
      case MarkKind::kStroke:
        PaintStroke(canvas, m);
        break;
      case MarkKind::kSlice:
        PaintSlice(canvas, m);
        break;
      case MarkKind::kRing:
        PaintRing(canvas, m);
        break;
      case MarkKind::kText:
        PaintText(canvas, fonts, record.texts[m.text]);
        break;
    }
  }
}

}  // namespace talmero::chart_kit
