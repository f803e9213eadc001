// The layout of pie charts.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "graphics/chart_layout.h"
#include "graphics/chart_maths.h"

namespace talmero::chart_kit {

namespace {

// How far an exploded slice is pulled out, as a part of the radius.
constexpr double kExplode = 0.1;
// The gap between the pie (with its slices pulled out) and the shares.
constexpr double kShareGap = 8;

double Radians(double degrees_from_top) { return (degrees_from_top - 90) * std::numbers::pi / 180; }

// A share as a percentage with one decimal: "43.5%".
std::string ShareText(double share) {
  return FixedText(Round(share * 1000) / 10, 1) + "%";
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


// One pie being laid out; each step adds its marks in painting order.
class PieLayout {
 public:
  PieLayout(Sketch& sketch, const Screen& screen, ChartSettings& s, std::span<const std::string> labels,
            std::span<const float> values, std::span<const std::int16_t> explode, int count)
      : sketch_(sketch),
        screen_(screen),
        s_(s),
        labels_(labels),
        values_(values),
        explode_(explode),
        n_(std::clamp(count, 0, static_cast<int>(std::min(labels.size(), values.size())))) {}

  // The whole pie, in painting order.
  void Run();

 private:
  // The legend (every slice that has a name) and the plot area beside or
  // above it, under a band for the program's labels.
  void PlaceLegendAndPlot();
  // The pie's centre and radius: room for slices pulled out and for the
  // shares beside them.
  void PlacePie();
  // The slices from the top clockwise; the outline alone when there is
  // nothing to share out.
  void Slices();
  // The shares beside their slices, moved apart where they would meet and
  // kept clear of the pie, with a leader where one was moved.
  void Shares();
  // Under the pie, the values below 0 that it leaves out.
  void PlaceNotes();
  void Notes();

  double Value(int i) const { return Finite(values_[static_cast<std::size_t>(i)]); }

  Sketch& sketch_;
  const Screen& screen_;
  ChartSettings& s_;
  std::span<const std::string> labels_;
  std::span<const float> values_;
  std::span<const std::int16_t> explode_;
  const int n_;

  Rect area_, plot_;
  double sx_ = 1, sy_ = 1;
  LegendLayout legend_;
  double total_ = 0;   // of the values above 0: the whole of the pie
  double signed_ = 0;  // of all values: what the shares are of, when above 0
  std::vector<std::string> notes_;
  double note_band_ = 0;
  bool shares_ = false;
  int share_font_ = 1;
  double share_height_ = 0, share_width_ = 0;
  double radius_ = 0, cx_ = 0, cy_ = 0, label_radius_ = 0;
  std::vector<ShareLabel> share_labels_;
};

void PieLayout::Run() {
  area_ = LayOutChartArea(sketch_, screen_, s_);
  sx_ = area_.width() / kDesignWidth;
  sy_ = area_.height() / kDesignHeight;
  PlaceLegendAndPlot();
  for (int i = 0; i < n_; ++i) {
    total_ += std::max(0.0, Value(i));
    signed_ += Value(i);
  }
  PlacePie();
  sketch_.Fill(plot_, s_.plot_area.background, MarkRole::kBackground);
  Slices();
  if (s_.plot_area.border)
    sketch_.Frame(plot_.left, plot_.top, plot_.right - 1, plot_.bottom - 1, s_.plot_area.border_colour,
                  s_.plot_area.border_style, MarkRole::kBorder);
  Shares();
  Notes();
  LayOutLegendBox(sketch_, s_.legend, legend_);
  LayOutTitles(sketch_, s_, area_);
}

void PieLayout::PlaceLegendAndPlot() {
  std::vector<LegendEntry> entries;
  if (s_.legend.shown)
    for (int i = 0; i < n_; ++i) {
      std::string name = Trimmed(labels_[static_cast<std::size_t>(i)]);
      if (!name.empty()) entries.push_back(LegendEntry{i + 1, std::move(name), StyleOf(i, s_.plot_area.background)});
    }
  const double top = area_.top + Round(76 * sy_);
  const double bottom = area_.bottom - Round(8 * sy_);
  legend_ = LayOutLegend(sketch_.fonts(), s_.legend, entries, area_.left + Round(8 * sx_), top,
                         area_.right - Round(8 * sx_), bottom);
  const bool at_bottom = s_.legend.position == kLegendBottom;
  plot_ = Rect{area_.left + Round(8 * sx_), top,
               legend_.box.empty() || at_bottom ? area_.right - Round(8 * sx_) : legend_.box.left - 10,
               legend_.box.empty() || !at_bottom ? bottom : legend_.box.top - 6};
  if (!s_.plot_area.automatic())
    plot_ = Rect{static_cast<double>(s_.plot_area.left), static_cast<double>(s_.plot_area.top),
                 static_cast<double>(s_.plot_area.right) + 1, static_cast<double>(s_.plot_area.bottom) + 1};
  s_.plot_area.left = static_cast<int>(plot_.left);
  s_.plot_area.top = static_cast<int>(plot_.top);
  s_.plot_area.right = static_cast<int>(plot_.right) - 1;
  s_.plot_area.bottom = static_cast<int>(plot_.bottom) - 1;
  Drawing& record = sketch_.record();
  record.plot_area = plot_;
  record.ticks.clear();
}

void PieLayout::PlacePie() {
  shares_ = s_.style == kPercentages;
  share_font_ = s_.data_font;
  share_height_ = sketch_.fonts().Measure(share_font_, "0").height;
  share_width_ = sketch_.fonts().Measure(share_font_, "100.0%").width;
  PlaceNotes();
  // The pie takes the plot area above the notes.
  const double height = plot_.height() - note_band_;
  const double room_x = plot_.width() / 2 - (shares_ ? share_width_ + kShareGap + 6 : 6);
  const double room_y = height / 2 - (shares_ ? share_height_ + 6 : 6);
  radius_ = std::max(8.0, std::floor(std::min(room_x, room_y) / (1 + kExplode)));
  cx_ = Round(plot_.left + plot_.width() / 2);
  cy_ = Round(plot_.top + height / 2);
  label_radius_ = radius_ * (1 + kExplode) + kShareGap;
}

void PieLayout::Slices() {
  Drawing& record = sketch_.record();
  double angle = 0;
  for (int i = 0; i < n_; ++i) {
    const float v = values_[static_cast<std::size_t>(i)];
    const double share = total_ > 0 ? std::max(0.0, Finite(v)) / total_ : 0;
    const double sweep = 360 * share;
    const bool exploded = static_cast<std::size_t>(i) < explode_.size() && explode_[static_cast<std::size_t>(i)] != 0;
    const double middle = angle + sweep / 2;
    const double pull = exploded ? radius_ * kExplode : 0;
    const double x = Round(cx_ + pull * chart_maths::Cos(Radians(middle)));
    const double y = Round(cy_ + pull * chart_maths::Sin(Radians(middle)));
    const SeriesStyle style = StyleOf(i, s_.plot_area.background);
    if (sweep > 0) {
      sketch_.Slice(x, y, radius_, angle, angle + sweep, style);
      if (shares_) {
        ShareLabel label;
        // Of the signed sum where values below 0 are left out, so that the
        // shares agree with a total that counts them.
        label.text = ShareText(signed_ > 0 && signed_ != total_ ? Finite(v) / signed_ : share);
        label.width = sketch_.fonts().Measure(share_font_, label.text).width;
        label.rim_x = x + (radius_ + 1) * chart_maths::Cos(Radians(middle));
        label.rim_y = y + (radius_ + 1) * chart_maths::Sin(Radians(middle));
        label.right = chart_maths::Sin(middle * std::numbers::pi / 180) >= 0;
        label.wanted = cy_ + label_radius_ * chart_maths::Sin(Radians(middle)) - share_height_ / 2;
        share_labels_.push_back(label);
      }
    }
    record.slices.push_back(DrawnSlice{i + 1, v, share, angle, angle + sweep, exploded, x, y, radius_, style.colour,
                                       style.pattern});
    angle += sweep;
  }
  if (total_ <= 0) sketch_.Ring(cx_, cy_, radius_, 7);
}

void PieLayout::Shares() {
  std::vector<ShareLabel*> left, right;
  for (ShareLabel& label : share_labels_) (label.right ? right : left).push_back(&label);
  for (auto* side : {&left, &right})
    Spread(*side, share_height_, plot_.top + 3, plot_.bottom - note_band_ - 3 - share_height_);
  const int colour = s_.legend.text_colour;
  std::vector<double> text_x;
  for (ShareLabel& label : share_labels_) {
    // Each as near to the centre's level as the circle through the labels
    // allows.
    const double near = std::max(0.0, std::fabs(label.top + share_height_ / 2 - cy_) - share_height_ / 2);
    const double reach = near < label_radius_ ? SquareRoot(label_radius_ * label_radius_ - near * near) : 0;
    const double edge = label.right ? cx_ + reach : cx_ - reach;
    if (std::fabs(label.top - label.wanted) > 2)
      sketch_.Stroke(Round(label.rim_x) + 0.5, Round(label.rim_y) + 0.5,
                     Round(edge + (label.right ? -2 : 2)) + 0.5, Round(label.top + share_height_ / 2) + 0.5,
                     1, colour, MarkRole::kLeader);
    text_x.push_back(label.right ? Round(edge) : Round(edge - label.width));
  }
  for (std::size_t i = 0; i < share_labels_.size(); ++i)
    sketch_.Text(TextRole::kShare, text_x[i], Round(share_labels_[i].top), share_labels_[i].text, share_font_,
                 colour, false);
}

void PieLayout::PlaceNotes() {
  constexpr std::size_t kMostNamed = 3;
  std::size_t below = 0;
  for (int i = 0; i < n_; ++i) {
    if (!(Value(i) < 0)) continue;
    if (++below > kMostNamed) continue;
    std::string name = Trimmed(labels_[static_cast<std::size_t>(i)]);
    if (name.empty()) name = "slice " + std::to_string(i + 1);
    notes_.push_back("Left out, below 0: " + name + " " + FixedText(Value(i), 2));
  }
  if (below > kMostNamed) notes_.push_back("and " + std::to_string(below - kMostNamed) + " more below 0");
  if (!notes_.empty()) note_band_ = static_cast<double>(notes_.size()) * share_height_ + 6;
}

void PieLayout::Notes() {
  for (std::size_t k = 0; k < notes_.size(); ++k)
    sketch_.Text(TextRole::kNote, plot_.left + 6, plot_.bottom - note_band_ + 2 + static_cast<double>(k) * share_height_,
                 notes_[k], share_font_, s_.legend.text_colour, false);
}

}  // namespace

void LayOutPie(Sketch& sketch, const Screen& screen, ChartSettings& settings, std::span<const std::string> labels,
               std::span<const float> values, std::span<const std::int16_t> explode, int count) {
  PieLayout(sketch, screen, settings, labels, values, explode, count).Run();
}

}  // namespace talmero::chart_kit
