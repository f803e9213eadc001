#include "platform/exact_maths.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace talmero {
namespace {

// The values where an exact rounding is easily got wrong: where a sum of
// the fraction and one half would round twice, halves, the limit of whole
// doubles, the largest and smallest doubles, the infinities; then a sweep
// of ordinary values and a spread of random bit patterns.
std::vector<double> Cases(int randoms) {
  std::vector<double> values = {0.0,
                                -0.0,
                                0.49999999999999994,
                                -0.49999999999999994,
                                0.5,
                                -0.5,
                                1.5,
                                2.5,
                                -2.5,
                                2.4999999999999996,
                                4503599627370495.5,
                                -4503599627370495.5,
                                4503599627370496.0,
                                -4503599627370497.0,
                                9007199254740993.0,
                                9223372036854774784.0,
                                -9223372036854775808.0,
                                9223372036854775808.0,
                                1e300,
                                -1e300,
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::denorm_min(),
                                -std::numeric_limits<double>::min()};
  for (int i = -2000; i <= 2000; ++i) {
    values.push_back(i * 0.125 + i * 1e-7);
    values.push_back(i * 0.5);
  }
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < randoms; ++i) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    const double any = std::bit_cast<double>(state);
    if (!std::isnan(any)) values.push_back(any);
    values.push_back(static_cast<double>(static_cast<std::int64_t>(state)) / 4096.0);
  }
  return values;
}

bool Same(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

TEST(ExactMathsTest, EachGivesTheCLibrarysResultBitForBit) {
  for (double v : Cases(100000)) {
    EXPECT_TRUE(Same(RoundHalfAway(v), std::round(v))) << v;
    EXPECT_TRUE(Same(RoundHalfEven(v), std::nearbyint(v))) << v;
    if (std::fabs(v) < 9.2e18) {
      EXPECT_EQ(RoundToLong(v), std::lround(v)) << v;
    }
    if (v >= 0) {
      EXPECT_TRUE(Same(SquareRoot(v), std::sqrt(v))) << v;
    }
  }
}

TEST(ExactMathsTest, WhatLiesBeyondTheNumbers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(RoundHalfAway(nan)));
  EXPECT_TRUE(std::isnan(RoundHalfEven(nan)));
  EXPECT_TRUE(std::isnan(SquareRoot(nan)));
  EXPECT_TRUE(std::isnan(SquareRoot(-1)));
  EXPECT_EQ(RoundToLong(nan), std::numeric_limits<long>::min());
  EXPECT_EQ(RoundToLong(1e300), std::numeric_limits<long>::min());
  EXPECT_EQ(RoundToLong(-std::numeric_limits<double>::infinity()), std::numeric_limits<long>::min());
}

std::string ToChars(double value, std::chars_format form, int decimals) {
  char text[1024];
  const auto result = std::to_chars(text, text + sizeof text, value, form, decimals);
  EXPECT_EQ(result.ec, std::errc()) << value;
  return std::string(text, result.ptr);
}

// The texts of the charts' numbers (ticks, shares, amounts) are
// std::to_chars's: every decimal count they use, on ties of the binary value
// (0.125 to two decimals), the values of single precision the charts hold,
// and values whose text is longer than any buffer a caller might guess.
TEST(ExactMathsTest, NumbersAsTextAreToCharsTexts) {
  std::vector<double> values = Cases(5000);
  for (int i = -4000; i <= 4000; ++i) {
    values.push_back(i / 8.0);
    values.push_back(i / 1000.0);
    values.push_back(static_cast<double>(static_cast<float>(i) * 1234.567f));
  }
  values.push_back(static_cast<double>(std::numeric_limits<float>::max()));
  values.push_back(-1e300);
  for (double v : values) {
    for (int decimals : {0, 1, 2, 3, 6}) {
      EXPECT_EQ(FixedText(v, decimals), ToChars(v, std::chars_format::fixed, decimals)) << v;
    }
    EXPECT_EQ(ScientificText(v, 6), ToChars(v, std::chars_format::scientific, 6)) << v;
  }
  EXPECT_EQ(FixedText(0.125, 2), "0.12");
  EXPECT_EQ(FixedText(-0.0, 1), "-0.0");
  EXPECT_EQ(ScientificText(12345678, 6), "1.234568e+07");
}

}  // namespace
}  // namespace talmero
