/*
 * Gives the charts their series colours and patterns, legible text colours and the size and place
 * of the legend. Canvas fills a rectangle with its colour and then lays the pattern over it, while
 * the other functions work from their arguments alone. Legend measures are in pixels and come from
 * the fonts, so the box fits the names it will hold.
 */
#include "graphics/chart_kit.h"

#include <algorithm>

namespace talmero::chart_kit {

namespace {

// Colours of the series, in order.
constexpr int kSeriesColours[] = {14, 12, 11, 10, 13, 15, 9, 6, 3, 5, 4, 2, 1, 7, 8};
constexpr int kPatterns = 4;

// Legend measures: the key's size, the space around the entries.
constexpr double kKeyWidth = 12;
constexpr double kKeyGap = 5;
constexpr double kPadding = 5;
constexpr double kColumnGap = 10;

}  // namespace

SeriesStyle StyleOf(int index, int background) {
  std::vector<int> colours;
  // The background's colour is left out so that no series vanishes into it. On background 1 there
  // are 14 colours: index 13 is the last with pattern 0, and index 14 starts again at colour 14
  // with pattern 1.
  for (int colour : kSeriesColours)
    if (colour != (background & 15)) colours.push_back(colour);
  const int count = static_cast<int>(colours.size());
  const int i = std::max(index, 0);
  return SeriesStyle{colours[static_cast<std::size_t>(i % count)], (i / count) % kPatterns};
}

void Canvas::Fill(const Rect& r, const SeriesStyle& style) {
  Fill(r, style.colour);
  Pattern(r, style.pattern);
}

// Marks single pixels along diagonals 5 apart and fills them all at once in colour 0. The
// diagonals follow the canvas coordinates, not the rectangle's corner, so patterns in adjoining
// rectangles line up. The right and bottom edges are excluded.
void Canvas::Pattern(const Rect& bounds, int pattern) {
  if (pattern == kSolid || draw_ == nullptr) return;
  const int left = static_cast<int>(Round(bounds.left)), top = static_cast<int>(Round(bounds.top));
  const int right = static_cast<int>(Round(bounds.right)), bottom = static_cast<int>(Round(bounds.bottom));
  constexpr int kSpacing = 5;
  bool any = false;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      const bool rising = ((x + y) % kSpacing + kSpacing) % kSpacing == 0;
      const bool falling = ((x - y) % kSpacing + kSpacing) % kSpacing == 0;
      if ((pattern == kRising && rising) || (pattern == kFalling && falling) ||
          (pattern == kCrossed && (rising || falling))) {
        target_.draw->rectangle(target_.canvas, x, y, 1, 1);
        any = true;
      }
    }
  }
  if (!any) return;
  Colour(0);
  FillPath();
}

std::string Trimmed(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\0')) --end;
  return std::string(text.substr(0, end));
}

// NaN and both infinities count as 0.
double Finite(float value) { return std::isfinite(value) ? static_cast<double>(value) : 0.0; }

namespace {

// Relative luminance of an RGB colour, 0 for black to 1 for white.
double Luminance(std::uint32_t rgb) {
  auto linear = [](std::uint32_t channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : chart_maths::Pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear((rgb >> 16) & 0xFF) + 0.7152 * linear((rgb >> 8) & 0xFF) + 0.0722 * linear(rgb & 0xFF);
}

// The ratio runs from 1 for equal luminance to 1.05 / 0.05 = 21 for black and white, in either
// order of the arguments. The 0.05 also keeps black from causing a division by zero.
double Contrast(std::uint32_t a, std::uint32_t b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

int LegibleColour(int mode_colours, int colour, int background) {
  constexpr double kEnough = 2.5;
  auto rgb = [mode_colours](int c) { return ModeColour(mode_colours, c); };
  const std::uint32_t back = rgb(background);
  if (Contrast(rgb(colour), back) >= kEnough) return colour;
  // Too close to the background, the colour gives way to 0 or 15, whichever stands out more; a tie
  // goes to 0.
  return Contrast(rgb(0), back) >= Contrast(rgb(15), back) ? 0 : 15;
}

LegendLayout LayOutLegend(const FontSet& fonts, const ChartLegend& legend, std::vector<LegendEntry> entries,
                          double left, double top, double right, double bottom) {
  LegendLayout layout;
  if (entries.empty()) return layout;
  const int n = static_cast<int>(entries.size());
  double widest = 0;
  for (const LegendEntry& entry : entries) widest = std::max(widest, fonts.Measure(legend.font, entry.name).width);
  layout.row_height = std::max(fonts.Measure(legend.font, "0").height, 8.0);
  layout.column_width = kKeyWidth + kKeyGap + std::ceil(widest);
  if (legend.position == kLegendBottom) {
    const double room = right - left - 2 * kPadding;
    // One gap is added to the room because the last column has none after it. With 390 pixels of
    // room and columns of 80, (390 + 10) / 90 gives 4 columns. Names wider than the room still get
    // one column.
    layout.columns = std::clamp(static_cast<int>((room + kColumnGap) / (layout.column_width + kColumnGap)), 1, n);
    layout.rows = (n + layout.columns - 1) / layout.columns;
    layout.by_rows = true;
  } else {
    const double room = bottom - top - 2 * kPadding;
    const int fit = std::max(1, static_cast<int>(room / layout.row_height));
    // Rounds up to the columns needed, then evens out the rows: 10 entries where 7 fit make 2
    // columns of 5, not 7 and 3.
    layout.columns = (n + fit - 1) / fit;
    layout.rows = (n + layout.columns - 1) / layout.columns;
  }
  const double width = 2 * kPadding + layout.columns * layout.column_width + (layout.columns - 1) * kColumnGap;
  const double height = 2 * kPadding + layout.rows * layout.row_height;
  // A bottom legend is centred and grows upwards from the bottom edge; the others keep to the top
  // right corner and grow to the left and down.
  if (legend.position == kLegendBottom) {
    const double x = Round(left + (right - left - width) / 2);
    layout.box = Rect{x, bottom - height, x + width, bottom};
  } else {
    layout.box = Rect{right - width, top, right, top + height};
  }
  layout.box = Rect{Round(layout.box.left), Round(layout.box.top), Round(layout.box.right),
                    Round(layout.box.bottom)};
  layout.entries = std::move(entries);
  return layout;
}

}  // namespace talmero::chart_kit
