// What the chart component draws on a graphics screen: the marks the painter
// puts on the screen in order (every rectangle, line, slice and text with its
// place, colour and pattern), and beside them the bars with their values,
// the slices, the legend's keys and the texts with the pixels their glyphs
// cover. The layout makes the record; the painter draws nothing that is not
// in it; tests check charts on it instead of comparing pictures.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace talmero {

// A rectangle in pixels: left and top inclusive, right and bottom exclusive.
struct Rect {
  double left = 0, top = 0, right = 0, bottom = 0;
  double width() const { return right - left; }
  double height() const { return bottom - top; }
  bool empty() const { return right <= left || bottom <= top; }
  bool Overlaps(const Rect& other) const {
    return !empty() && !other.empty() && left < other.right && other.left < right && top < other.bottom &&
           other.top < bottom;
  }
  bool Inside(const Rect& outer) const {
    return left >= outer.left && top >= outer.top && right <= outer.right && bottom <= outer.bottom;
  }
  bool operator==(const Rect&) const = default;
};

enum class TextRole {
  kMainTitle,
  kSubTitle,
  kAxisTitle,
  kScaleTitle,
  kTick,      // a number of the value axis
  kCategory,  // a category label
  kLegend,
  kLabel,     // placed by the program (PlaceText, PlaceTextUp)
  kShare,     // the percentage of a pie's slice
  kNote,      // a note of the component: what a pie leaves out
};

struct DrawnText {
  TextRole role = TextRole::kLabel;
  double x = 0, y = 0;  // where it was placed (the top left of its first character cell)
  bool up = false;      // reading upwards
  std::string text;     // PC character set, as given
  int font = 0;         // 1 to 6
  int colour = 0;
  Rect ink;             // pixels its glyphs cover; empty for a text of blanks
};

// A bar, or the mark of a point of a line chart.
struct DrawnBar {
  int series = 1;    // from 1
  int category = 1;  // from 1, the position along the category axis
  float value = 0;
  Rect rect;         // the bar as filled; empty for a zero value
  int colour = 0;
  int pattern = 0;   // 0 solid; black lines over the colour: 1 rising, 2 falling, 3 both
};

// A slice of a pie. Angles in degrees clockwise from the top.
struct DrawnSlice {
  int index = 1;  // from 1
  float value = 0;
  double share = 0;  // of the whole, 0 to 1
  double start = 0, end = 0;
  bool exploded = false;
  double centre_x = 0, centre_y = 0, radius = 0;  // where this slice's point lies
  int colour = 0;
  int pattern = 0;
};

// A key of the legend: the sample of a series' colour and pattern.
struct DrawnKey {
  int series = 1;
  Rect rect;
  int colour = 0;
  int pattern = 0;
};

// What a mark is for, so that a test can find the grid or the axes.
enum class MarkRole {
  kBackground,  // the chart area, the plot area, the legend's box
  kBorder,      // the frame of an area or of the legend
  kGrid,        // a grid line across the plot
  kAxis,        // an axis line, or the line of the value 0
  kTick,        // a tick of the value axis
  kBar,         // a bar, a segment of a stack, or a point of a line chart
  kBarEdge,     // the black edge around a bar
  kLine,        // a line joining the points of a series
  kKey,         // a key of the legend, with its edge
  kSlice,       // a slice of a pie
  kLeader,      // the line from a slice to its share
  kRule,        // a run of underscores placed by the program, drawn as one line
  kText,        // texts[text]
};

enum class MarkKind {
  kBox,     // rect in colour, then its pattern over it; whole pixels
  kAcross,  // a one-pixel line from (x0, y0) to (x1, y0), both ends included, in a line style
  kDown,    // a one-pixel line from (x0, y0) to (x0, y1), both ends included, in a line style
  kStroke,  // a line width pixels wide from (x0, y0) to (x1, y1), through pixel corners
  kSlice,   // a slice about (x0, y0): filled, patterned and edged in black
  kRing,    // the outline of a circle about (x0, y0)
  kText,    // texts[text]
};

// One thing put on the screen. The painter puts the marks of a record on the
// screen in their order, later ones over earlier ones.
struct Mark {
  MarkKind kind = MarkKind::kBox;
  MarkRole role = MarkRole::kBackground;
  Rect rect;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double radius = 0, start = 0, end = 0;  // slices and rings; degrees clockwise from the top
  double width = 1;
  int colour = 0;
  int pattern = 0;  // as DrawnBar::pattern
  int style = 1;    // line style: 1 solid, 2 dashed, 3 dotted
  std::size_t text = 0;
};

struct Drawing {
  std::vector<Mark> marks;
  std::vector<DrawnText> texts;
  std::vector<DrawnBar> bars;
  std::vector<DrawnSlice> slices;
  std::vector<DrawnKey> keys;
  Rect chart_area;
  Rect plot_area;
  Rect legend;  // the legend's box; empty without one
  // Values at the value axis's ticks, lowest first.
  std::vector<double> ticks;

  void Clear() { *this = Drawing{}; }
  std::vector<const DrawnText*> TextsOf(TextRole role) const {
    std::vector<const DrawnText*> found;
    for (const DrawnText& t : texts)
      if (t.role == role) found.push_back(&t);
    return found;
  }
  std::vector<const Mark*> MarksOf(MarkRole role) const {
    std::vector<const Mark*> found;
    for (const Mark& m : marks)
      if (m.role == role) found.push_back(&m);
    return found;
  }
  const DrawnText* FindText(const std::string& text) const {
    auto it = std::find_if(texts.begin(), texts.end(), [&](const DrawnText& t) { return t.text == text; });
    return it == texts.end() ? nullptr : &*it;
  }
};

}  // namespace talmero
