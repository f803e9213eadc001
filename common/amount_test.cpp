/*
 * Checks how text and doubles become numbers and amounts, and how amounts are added, negated and
 * printed. Expected amounts are given in raw units, so a difference of one ten-thousandth shows.
 * The edges of the 64-bit range are tried as well as everyday values.
 */
#include "common/amount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace talmero {
namespace {

TEST(NumericValueTest, LeadingNumberOfAText) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"1990/91", 1990}, {"", 0},        {"         ", 0}, {"0000", 0},     {"  12.5x", 12.5},
      {"-3", -3},        {"+7", 7},      {"1 2 3", 123},   {"1.2.3", 1.2},  {"--5", 0},
      {"abc", 0},        {"1,250.00", 1}, {".5", 0.5},     {"- 4", -4},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(NumericValue(c.text), c.value) << '"' << c.text << '"';
  // The explicit length keeps the zero bytes in the view; the first one ends the scan before any
  // digit.
  EXPECT_EQ(NumericValue(std::string_view("\0\0\0", 3)), 0);
}

TEST(AmountTest, FromTextRoundsToTheNearestTenThousandth) {
  const struct {
    const char* text;
    std::int64_t units;
  } cases[] = {
      {"12.34", 123400},        {"-1", -10000},         {"1234567.89", 12345678900}, {"0.00005", 1},
      {"0.00004", 0},           {"-0.00005", -1},       {"1,250.00", 10000},         {" 1 2 . 5 ", 125000},
      {"", 0},                  {"12.345649", 123456},  {"99.99995", 1000000},
  };
  for (const auto& c : cases) {
    auto amount = Amount::FromText(c.text);
    ASSERT_TRUE(amount.has_value()) << c.text;
    EXPECT_EQ(amount->units(), c.units) << c.text;
  }
  // Twenty digits overflow while the whole part is still being read. The next value overflows only
  // as the four fraction digits are appended, and one unit of currency less fits.
  EXPECT_FALSE(Amount::FromText("99999999999999999999").has_value());
  EXPECT_FALSE(Amount::FromText("922337203685478").has_value());
  EXPECT_EQ(Amount::FromText("922337203685477")->units(), 9223372036854770000);
}

TEST(AmountTest, FromDoubleRoundsAndRefusesWhatDoesNotFit) {
  EXPECT_EQ(Amount::FromDouble(12.34)->units(), 123400);
  EXPECT_EQ(Amount::FromDouble(-1.5)->units(), -15000);
  // The nearest float is about 0.00001 below 1234.99, less than half a ten-thousandth, so rounding
  // restores the amount.
  EXPECT_EQ(Amount::FromDouble(1234.99f)->units(), 12349900);
  EXPECT_FALSE(Amount::FromDouble(1e300).has_value());
  EXPECT_FALSE(Amount::FromDouble(std::numeric_limits<double>::quiet_NaN()).has_value());
}

TEST(AmountTest, ArithmeticIsExactAndChecked) {
  const Amount max = Amount::FromUnits(std::numeric_limits<std::int64_t>::max());
  const Amount min = Amount::FromUnits(std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ((Amount::FromCents(10) + Amount::FromCents(20)).units(), 3000);
  EXPECT_FALSE(Amount::Add(max, Amount::FromUnits(1)).has_value());
  EXPECT_FALSE(Amount::Subtract(min, Amount::FromUnits(1)).has_value());
  EXPECT_THROW(max + Amount::FromUnits(1), AmountOverflow);
  // The 64-bit range has one more negative value than positive ones, so the minimum has no
  // negation.
  EXPECT_THROW(-min, AmountOverflow);
}

TEST(AmountTest, ToTextRoundsHalvesAwayFromZero) {
  EXPECT_EQ(Amount::FromUnits(123400).ToText(), "12.34");
  EXPECT_EQ(Amount::FromUnits(-123450).ToText(), "-12.35");
  EXPECT_EQ(Amount::FromUnits(-49).ToText(), "0.00");
  EXPECT_EQ(Amount::FromUnits(5).ToText(4), "0.0005");
  EXPECT_EQ(Amount::FromUnits(12345678900).ToText(0), "1234568");
  // The magnitude of the minimum does not fit a signed 64-bit integer, so this covers the unsigned
  // path in ToText.
  EXPECT_EQ(Amount::FromUnits(std::numeric_limits<std::int64_t>::min()).ToText(4), "-922337203685477.5808");
}

}  // namespace
}  // namespace talmero
