#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "graphics/chart.h"
#include "platform/testing/headless_display.h"

namespace talmero {
namespace {

using testing::HeadlessDisplay;

class PieTest : public ::testing::Test {
 protected:
  PieTest() : chart(display, fonts) {}
  const Drawing& Pie(const std::vector<float>& values, const std::vector<std::int16_t>& explode,
                     int style = kPercentages, std::vector<std::string> names = {}) {
    chart.SetChartMode(12);
    ChartComponent::ResetChartSettings(settings, kPieChart, style);
    settings.main_title.text = "A pie";
    settings.plot_area.background = 0;
    settings.plot_area.border = true;
    settings.chart_area.background = 2;
    settings.legend.position = kLegendBeside;
    if (names.empty())
      for (std::size_t i = 1; i <= values.size(); ++i) names.push_back("Slice " + std::to_string(i));
    chart.PlotPie(settings, names, values, explode, static_cast<int>(values.size()));
    return chart.drawing();
  }
  // The colour at distance r from a slice's point, halfway through it.
  std::uint32_t InSlice(const DrawnSlice& slice, double r) {
    const double a = ((slice.start + slice.end) / 2 - 90) * std::numbers::pi / 180;
    return display.frame().At(static_cast<int>(std::lround(slice.centre_x + r * std::cos(a))),
                              static_cast<int>(std::lround(slice.centre_y + r * std::sin(a))));
  }
  HeadlessDisplay display;
  FontSet fonts;
  ChartComponent chart;
  ChartSettings settings;
};

// How far a rectangle's nearest point lies from (x, y).
double Distance(const Rect& r, double x, double y) {
  const double dx = std::max({r.left - x, 0.0, x - r.right});
  const double dy = std::max({r.top - y, 0.0, y - r.bottom});
  return std::hypot(dx, dy);
}

TEST_F(PieTest, SlicesShareTheCircleClockwiseFromTheTop) {
  const Drawing& d = Pie({600, 300, 100, 0}, {-1, -1, 0, 0});
  ASSERT_EQ(d.slices.size(), 4u);
  const struct {
    double share, start, end;
    bool exploded;
  } expected[] = {{0.6, 0, 216, true}, {0.3, 216, 324, true}, {0.1, 324, 360, false}, {0, 360, 360, false}};
  for (std::size_t i = 0; i < 4; ++i) {
    const DrawnSlice& s = d.slices[i];
    EXPECT_EQ(s.index, static_cast<int>(i) + 1);
    EXPECT_NEAR(s.share, expected[i].share, 1e-9) << i;
    EXPECT_NEAR(s.start, expected[i].start, 1e-9) << i;
    EXPECT_NEAR(s.end, expected[i].end, 1e-9) << i;
    EXPECT_EQ(s.exploded, expected[i].exploded) << i;
  }
  // The pie stands in the middle of the plot area; a slice pulled out has
  // its point moved outwards along its middle, a tenth of the radius.
  const DrawnSlice& third = d.slices[2];
  const double cx = third.centre_x, cy = third.centre_y, radius = third.radius;
  EXPECT_NEAR(cx, d.plot_area.left + d.plot_area.width() / 2, 1);
  EXPECT_NEAR(cy, d.plot_area.top + d.plot_area.height() / 2, 1);
  for (const DrawnSlice* s : {&d.slices[0], &d.slices[1]}) {
    const double middle = ((s->start + s->end) / 2 - 90) * std::numbers::pi / 180;
    EXPECT_NEAR(s->centre_x - cx, 0.1 * radius * std::cos(middle), 1);
    EXPECT_NEAR(s->centre_y - cy, 0.1 * radius * std::sin(middle), 1);
  }
  // Each slice is filled in its own colour, on the black plot area.
  for (const DrawnSlice& s : d.slices) EXPECT_NE(s.colour, 0);
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(InSlice(d.slices[i], radius / 2), display.frame().Colour(d.slices[i].colour)) << i;
  EXPECT_NE(d.slices[0].colour, d.slices[1].colour);
  EXPECT_EQ(display.frame().At(static_cast<int>(cx), static_cast<int>(cy - radius - 3)), PaletteColour(0));
  // The pie, its slices pulled out included, stays inside the plot area.
  EXPECT_GE(cx - 1.1 * radius, d.plot_area.left);
  EXPECT_LE(cy + 1.1 * radius, d.plot_area.bottom);

  // The shares beside the three slices that have one, outside the pie,
  // inside the plot area, apart from each other.
  const auto shares = d.TextsOf(TextRole::kShare);
  ASSERT_EQ(shares.size(), 3u);
  EXPECT_EQ(shares[0]->text, "60.0%");
  EXPECT_EQ(shares[1]->text, "30.0%");
  EXPECT_EQ(shares[2]->text, "10.0%");
  for (const DrawnText* t : shares) {
    EXPECT_GT(Distance(t->ink, cx, cy), 1.1 * radius) << t->text;
    EXPECT_TRUE(t->ink.Inside(d.plot_area)) << t->text;
  }
  // The first slice's share stands on its side of the pie (right of the
  // centre at its middle, 108 degrees), the third's on the left.
  EXPECT_GT(shares[0]->ink.left, cx);
  EXPECT_LT(shares[2]->ink.right, cx);

  // The legend names all four, the empty slice too, outside the plot area.
  const auto legend = d.TextsOf(TextRole::kLegend);
  ASSERT_EQ(legend.size(), 4u);
  EXPECT_EQ(legend[3]->text, "Slice 4");
  EXPECT_FALSE(d.legend.Overlaps(d.plot_area));
  ASSERT_EQ(d.keys.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(d.keys[i].colour, d.slices[i].colour);
  EXPECT_EQ(settings.plot_area.left, static_cast<int>(d.plot_area.left));
  EXPECT_EQ(settings.plot_area.bottom, static_cast<int>(d.plot_area.bottom) - 1);
}

TEST_F(PieTest, ManySmallSlicesKeepTheirSharesApart) {
  std::vector<float> values = {3800, 620, 410, 300};
  for (int i = 0; i < 20; ++i) values.push_back(static_cast<float>(10 + i * 7));
  std::vector<std::string> names;
  for (int i = 1; i <= 24; ++i) names.push_back("Expense name no." + std::to_string(1000 + i));  // 20 characters
  const Drawing& d = Pie(values, std::vector<std::int16_t>(24, 0), kPercentages, names);
  ASSERT_EQ(d.slices.size(), 24u);
  const auto shares = d.TextsOf(TextRole::kShare);
  EXPECT_EQ(shares.size(), 24u);
  const auto legend = d.TextsOf(TextRole::kLegend);
  ASSERT_EQ(legend.size(), 24u);
  for (std::size_t i = 0; i < 24; ++i) EXPECT_EQ(legend[i]->text, names[i]);
  for (std::size_t a = 0; a < d.texts.size(); ++a) {
    EXPECT_TRUE(d.texts[a].ink.Inside(Rect{0, 0, 640, 480})) << d.texts[a].text;
    for (std::size_t b = a + 1; b < d.texts.size(); ++b)
      EXPECT_FALSE(d.texts[a].ink.Overlaps(d.texts[b].ink)) << d.texts[a].text << " / " << d.texts[b].text;
  }
  for (const DrawnText* t : shares) EXPECT_TRUE(t->ink.Inside(d.plot_area)) << t->text;
}

TEST_F(PieTest, EmptyAndAwkwardPies) {
  // All zero: no slice, an empty circle, no shares; the legend all the same.
  const Drawing& zero = Pie({0, 0, 0}, {0, 0, 0});
  ASSERT_EQ(zero.slices.size(), 3u);
  for (const DrawnSlice& s : zero.slices) EXPECT_EQ(s.share, 0);
  EXPECT_TRUE(zero.TextsOf(TextRole::kShare).empty());
  EXPECT_EQ(zero.TextsOf(TextRole::kLegend).size(), 3u);
  const DrawnSlice& s = zero.slices[0];
  EXPECT_EQ(display.frame().At(static_cast<int>(s.centre_x), static_cast<int>(s.centre_y - s.radius)), PaletteColour(7));

  // Negative and not-a-number values give no slice; the rest share the pie.
  const Drawing& odd = Pie({-50, std::nanf(""), 30, INFINITY, 10}, {-1, 0, 0, 0, 0});
  ASSERT_EQ(odd.slices.size(), 5u);
  EXPECT_EQ(odd.slices[0].share, 0);
  EXPECT_EQ(odd.slices[1].share, 0);
  EXPECT_NEAR(odd.slices[2].share, 0.75, 1e-9);
  EXPECT_EQ(odd.slices[3].share, 0);
  EXPECT_EQ(odd.TextsOf(TextRole::kShare).size(), 2u);

  // Without percentages no shares are written; fewer flags than slices, and
  // a count beyond the values, do no harm.
  EXPECT_TRUE(Pie({1, 2}, {}, kNoPercentages).TextsOf(TextRole::kShare).empty());
  chart.PlotPie(settings, std::vector<std::string>{"A", "B"}, std::vector<float>{5, 5}, std::vector<std::int16_t>{-1},
                30);
  const Drawing& short_flags = chart.drawing();
  ASSERT_EQ(short_flags.slices.size(), 2u);
  EXPECT_TRUE(short_flags.slices[0].exploded);
  EXPECT_FALSE(short_flags.slices[1].exploded);
  // Blank names are left out of the legend; one slice fills the pie.
  const Drawing& one = Pie({0, 7, 0}, {0, 0, 0}, kPercentages, {"   ", "Only", ""});
  EXPECT_EQ(one.TextsOf(TextRole::kLegend).size(), 1u);
  EXPECT_NEAR(one.slices[1].end - one.slices[1].start, 360, 1e-9);
  ASSERT_EQ(one.TextsOf(TextRole::kShare).size(), 1u);
  EXPECT_EQ(one.TextsOf(TextRole::kShare)[0]->text, "100.0%");
  EXPECT_EQ(InSlice(one.slices[1], one.slices[1].radius / 2), display.frame().Colour(one.slices[1].colour));
}

}  // namespace
}  // namespace talmero
