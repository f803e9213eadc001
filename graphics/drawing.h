// What the chart component drew on a graphics screen, kept beside the pixels:
// bars with their values and rectangles, texts with their positions, fonts
// and the pixels their glyphs cover. Tests check charts on this record instead
// of comparing pictures.
#pragma once

#include <algorithm>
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

struct Drawing {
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
  const DrawnText* FindText(const std::string& text) const {
    auto it = std::find_if(texts.begin(), texts.end(), [&](const DrawnText& t) { return t.text == text; });
    return it == texts.end() ? nullptr : &*it;
  }
};

}  // namespace talmero
