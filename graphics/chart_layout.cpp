/*
 * Appends marks to a drawing record and lays out the pieces around a chart: area, titles, legend
 * box and the program's labels. Marks are painted in the order they are added, so a background
 * must be added before whatever lies on it. A text is kept twice, as an entry with its ink and as
 * a mark that points to that entry. The area step comes first, since it resets parts of the record
 * that later steps fill.
 */
#include "graphics/chart_layout.h"

#include <algorithm>
#include <cmath>

namespace talmero::chart_kit {

// The reference points into the marks vector, so it holds only until the next Add; callers finish
// one mark before starting another.
Mark& Sketch::Add(MarkKind kind, MarkRole role, int colour) {
  Mark& mark = record_.marks.emplace_back();
  mark.kind = kind;
  mark.role = role;
  mark.colour = colour;
  return mark;
}

void Sketch::Fill(const Rect& r, int colour, MarkRole role) { Add(MarkKind::kBox, role, colour).rect = r; }

void Sketch::Fill(const Rect& r, const SeriesStyle& style, MarkRole role) {
  Mark& mark = Add(MarkKind::kBox, role, style.colour);
  mark.rect = r;
  mark.pattern = style.pattern;
}

void Sketch::HLine(double x0, double x1, double y, int colour, int style, MarkRole role) {
  Mark& mark = Add(MarkKind::kAcross, role, colour);
  mark.x0 = x0;
  mark.x1 = x1;
  mark.y0 = mark.y1 = y;
  mark.style = style;
}

void Sketch::VLine(double x, double y0, double y1, int colour, int style, MarkRole role) {
  Mark& mark = Add(MarkKind::kDown, role, colour);
  mark.x0 = mark.x1 = x;
  mark.y0 = y0;
  mark.y1 = y1;
  mark.style = style;
}

void Sketch::Frame(double left, double top, double right, double bottom, int colour, int style, MarkRole role) {
  HLine(left, right, top, colour, style, role);
  HLine(left, right, bottom, colour, style, role);
  VLine(left, top, bottom, colour, style, role);
  VLine(right, top, bottom, colour, style, role);
}

void Sketch::Stroke(double x0, double y0, double x1, double y1, double width, int colour, MarkRole role) {
  Mark& mark = Add(MarkKind::kStroke, role, colour);
  mark.x0 = x0;
  mark.y0 = y0;
  mark.x1 = x1;
  mark.y1 = y1;
  mark.width = width;
}

// The angles stay in degrees clockwise from the top; the painter turns them into radians.
void Sketch::Slice(double x, double y, double radius, double start, double end, const SeriesStyle& style) {
  Mark& mark = Add(MarkKind::kSlice, MarkRole::kSlice, style.colour);
  mark.x0 = x;
  mark.y0 = y;
  mark.radius = radius;
  mark.start = start;
  mark.end = end;
  mark.pattern = style.pattern;
}

void Sketch::Ring(double x, double y, double radius, int colour) {
  Mark& mark = Add(MarkKind::kRing, MarkRole::kSlice, colour);
  mark.x0 = x;
  mark.y0 = y;
  mark.radius = radius;
}

void Sketch::Text(TextRole role, double x, double y, std::string_view text, int font, int colour, bool up) {
  // Rounded before the ink is measured, so that the stored place and the ink agree to the pixel.
  const double left = Round(x), top = Round(y);
  record_.texts.push_back(
      DrawnText{role, left, top, up, std::string(text), font, colour, fonts_.InkOf(font, left, top, text, up)});
  // The index of the entry just pushed. The painter finds the text through it, so entries must not
  // be removed or reordered while their marks remain.
  Add(MarkKind::kText, MarkRole::kText, colour).text = record_.texts.size() - 1;
}

void LayOutLabel(Sketch& sketch, double x, double y, std::string_view text, int font, int colour, bool up) {
  // The search for another character also finds nothing in an empty text, hence the separate test.
  const bool rule = !text.empty() && text.find_first_not_of('_') == std::string_view::npos;
  const Rect ink = sketch.fonts().Measure(font, "_").ink;
  if (!rule || sketch.fonts().BitmapAt(font) != nullptr || ink.empty()) {
    sketch.Text(TextRole::kLabel, x, y, text, font, colour, up);
    return;
  }
  // The line the underscores would make, kRuleCharacterWidth pixels a
  // character, at the height (or, reading upwards, the column) of the
  // font's underscore.
  const double left = Round(x), top = Round(y);
  const double length = kRuleCharacterWidth * static_cast<double>(text.size());
  // Ten underscores at (100, 200), with ink from 12 to 13 below the top, give a line from (100,
  // 212) to (170, 213). Reading upwards, it runs from (112, 130) to (113, 200).
  const Rect line = up ? Rect{left + ink.top, top - length, left + ink.bottom, top}
                       : Rect{left, top + ink.top, left + length, top + ink.bottom};
  Drawing& record = sketch.record();
  // Listed without a text mark: the box added next is painted in place of the characters.
  record.texts.push_back(DrawnText{TextRole::kLabel, left, top, up, std::string(text), font, colour, line});
  sketch.Fill(line, colour, MarkRole::kRule);
}

Rect LayOutChartArea(Sketch& sketch, const Screen& screen, ChartSettings& s) {
  Rect area{0, 0, static_cast<double>(screen.width), static_cast<double>(screen.height)};
  // The settings hold inclusive corners, a Rect an exclusive right and bottom, hence the 1 added
  // here and taken off below. An automatic area on a 640 x 480 screen is written back as 0, 0,
  // 639, 479.
  if (!s.chart_area.automatic())
    area = Rect{static_cast<double>(s.chart_area.left), static_cast<double>(s.chart_area.top),
                static_cast<double>(s.chart_area.right) + 1, static_cast<double>(s.chart_area.bottom) + 1};
  s.chart_area.left = static_cast<int>(area.left);
  s.chart_area.top = static_cast<int>(area.top);
  s.chart_area.right = static_cast<int>(area.right) - 1;
  s.chart_area.bottom = static_cast<int>(area.bottom) - 1;
  Drawing& record = sketch.record();
  record.chart_area = area;
  // Marks and texts already in the record stay.
  record.bars.clear();
  record.slices.clear();
  record.keys.clear();
  record.legend = Rect{};
  sketch.Fill(area, s.chart_area.background, MarkRole::kBackground);
  if (s.chart_area.border)
    sketch.Frame(area.left, area.top, area.right - 1, area.bottom - 1, s.chart_area.border_colour,
                 s.chart_area.border_style, MarkRole::kBorder);
  return area;
}

void LayOutTitles(Sketch& sketch, const ChartSettings& s, const Rect& area) {
  double y = area.top + Round(8 * area.height() / kDesignHeight);
  for (const ChartTitle* title : {&s.main_title, &s.sub_title}) {
    const std::string text = Trimmed(title->text);
    // A blank title takes no height, so a subtitle alone moves up to the first line.
    if (text.empty()) continue;
    const TextBox box = sketch.fonts().Measure(title->font, text);
    double x = area.left + (area.width() - box.width) / 2;
    if (title->justify == kJustifyLeft) x = area.left + 8;
    if (title->justify == kJustifyRight) x = area.right - 8 - box.width;
    sketch.Text(title == &s.main_title ? TextRole::kMainTitle : TextRole::kSubTitle, Round(x), y, text,
                title->font, title->colour, false);
    y += box.height + 2;
  }
}

void LayOutLegendBox(Sketch& sketch, const ChartLegend& legend, const LegendLayout& layout) {
  // Besides having nothing to draw, a layout without a box may have 0 columns and rows, by which
  // the grid below divides.
  if (layout.box.empty()) return;
  Drawing& record = sketch.record();
  record.legend = layout.box;
  constexpr double kPadding = 5, kKeyWidth = 12, kKeyGap = 5, kColumnGap = 10;
  const double text_height = sketch.fonts().Measure(legend.font, "0").height;
  // Leaves space between keys in adjoining rows: text 16 high in rows of 15 gives a key of 12.
  const double key_height = std::max(4.0, std::min(text_height - 2, layout.row_height - 3));
  const Rect& box = layout.box;
  sketch.Fill(box, legend.box.background, MarkRole::kBackground);
  if (legend.box.border)
    sketch.Frame(box.left, box.top, box.right - 1, box.bottom - 1, legend.box.border_colour, legend.box.border_style,
                 MarkRole::kBorder);
  // Names wait here until every key is recorded, so that they are painted after all the keys.
  std::vector<std::pair<double, double>> name_at;
  for (std::size_t i = 0; i < layout.entries.size(); ++i) {
    const int index = static_cast<int>(i);
    // With 2 columns and 3 rows, entry 3 falls in column 1, row 0 down the columns, but in column
    // 1, row 1 along the rows.
    const int column = layout.by_rows ? index % layout.columns : index / layout.rows;
    const int row = layout.by_rows ? index / layout.columns : index % layout.rows;
    const double x = box.left + kPadding + column * (layout.column_width + kColumnGap);
    const double y = box.top + kPadding + row * layout.row_height;
    const LegendEntry& entry = layout.entries[i];
    const double key_top = Round(y + (layout.row_height - key_height) / 2);
    const Rect key{Round(x), key_top, Round(x) + kKeyWidth, key_top + key_height};
    sketch.Fill(key, entry.style, MarkRole::kKey);
    sketch.Frame(key.left, key.top, key.right - 1, key.bottom - 1, 0, kSolidLine, MarkRole::kKey);
    record.keys.push_back(DrawnKey{entry.series, key, entry.style.colour, entry.style.pattern});
    name_at.emplace_back(Round(x + kKeyWidth + kKeyGap), Round(y + (layout.row_height - text_height) / 2));
  }
  for (std::size_t i = 0; i < layout.entries.size(); ++i)
    sketch.Text(TextRole::kLegend, name_at[i].first, name_at[i].second, layout.entries[i].name, legend.font,
                legend.text_colour, false);
}

}  // namespace talmero::chart_kit
