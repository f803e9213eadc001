/*
 * Converts between text, doubles and the exact count of ten-thousandths that an Amount holds. Both
 * readers of text start from ScanNumber, which splits it into a sign, whole digits and fraction
 * digits; NumericValue makes a double of them, while FromText stays in integers. FromText and
 * FromDouble report a value that does not fit as nullopt, whereas FromCents and the operators
 * throw AmountOverflow.
 */
#include "common/amount.h"

#include <locale.h>
#include <stdlib.h>

#include <cmath>
#include <cstdlib>

#include "platform/exact_maths.h"

namespace talmero {

ScannedNumber ScanNumber(std::string_view text) {
  ScannedNumber number;
  bool sign_allowed = true;
  bool point_seen = false;
  for (char c : text) {
    if (c == ' ') continue;
    // One sign is accepted, before the first digit or point. In "--5" the second sign ends the
    // scan with no digits read, so the value is 0.
    if (sign_allowed && (c == '+' || c == '-')) {
      number.negative = c == '-';
      sign_allowed = false;
      continue;
    }
    sign_allowed = false;
    if (c >= '0' && c <= '9') {
      (point_seen ? number.fraction : number.whole) += c;
    } else if (c == '.' && !point_seen) {
      point_seen = true;
    } else {
      break;
    }
  }
  return number;
}

double NumericValue(std::string_view text) {
  const ScannedNumber number = ScanNumber(text);
  if (!number.has_digits()) return 0;
  // The zeros keep a digit on both sides of the point: ".5" is read as "0.50" and "7" as "7.0".
  const std::string digits = (number.whole.empty() ? "0" : number.whole) + "." + number.fraction + "0";
  // Read in the C locale, where the point is the decimal point whatever the
  // user's locale (and without from_chars for doubles, which would bring in
  // the maths library for its rounding mode).
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const double value = c_locale != static_cast<locale_t>(nullptr) ? ::strtod_l(digits.c_str(), nullptr, c_locale)
                                                                  : std::strtod(digits.c_str(), nullptr);
  return number.negative ? -value : value;
}

Amount Amount::FromCents(std::int64_t cents) {
  std::int64_t units;
  if (__builtin_mul_overflow(cents, std::int64_t{100}, &units)) throw AmountOverflow();
  return Amount(units);
}

std::optional<Amount> Amount::FromText(std::string_view text) {
  const ScannedNumber number = ScanNumber(text);
  // Magnitude in ten-thousandths, built digit by digit with overflow checks.
  std::int64_t units = 0;
  // Appends one decimal digit; after false, units holds a wrapped value and must not be used.
  auto push = [&units](int digit) {
    return !__builtin_mul_overflow(units, std::int64_t{10}, &units) &&
           !__builtin_add_overflow(units, std::int64_t{digit}, &units);
  };
  for (char c : number.whole)
    if (!push(c - '0')) return std::nullopt;
  // Pushing exactly four fraction digits does the scaling: "12.5" goes from 12 to 125000.
  for (std::size_t i = 0; i < 4; ++i)
    if (!push(i < number.fraction.size() ? number.fraction[i] - '0' : 0)) return std::nullopt;
  // The fifth digit alone decides a half, so 12.345649 stays at 123456. The sign is applied
  // afterwards, which makes negative halves round away from zero too.
  if (number.fraction.size() > 4 && number.fraction[4] >= '5' && __builtin_add_overflow(units, std::int64_t{1}, &units))
    return std::nullopt;
  return Amount(number.negative ? -units : units);
}

std::optional<Amount> Amount::FromDouble(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double scaled = RoundHalfAway(value * static_cast<double>(kScale));
  // The bound lies just inside the 64-bit range, so the cast below is always defined; a product
  // that became infinite fails here as well.
  if (!(scaled > -9.2e18 && scaled < 9.2e18)) return std::nullopt;
  return Amount(static_cast<std::int64_t>(scaled));
}

std::string Amount::ToText(int places) const {
  if (places < 0) places = 0;
  if (places > 4) places = 4;
  std::int64_t divisor = 1;
  for (int i = places; i < 4; ++i) divisor *= 10;
  // Work on the magnitude as unsigned so that the most negative amount works.
  const bool negative = units_ < 0;
  std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(units_) : static_cast<std::uint64_t>(units_);
  const auto udivisor = static_cast<std::uint64_t>(divisor);
  // With two places the divisor is 100: 123450 gives 1234 with 50 left over, which rounds up to
  // 1235 and prints as 12.35.
  magnitude = magnitude / udivisor + (magnitude % udivisor * 2 >= udivisor ? 1 : 0);
  std::uint64_t scale = 1;
  for (int i = 0; i < places; ++i) scale *= 10;
  std::string text = std::to_string(magnitude / scale);
  if (places > 0) {
    std::string fraction = std::to_string(magnitude % scale);
    // Leading zeros of the fraction are put back: 1205 hundredths give "12" and "5", printed as
    // 12.05.
    text += "." + std::string(static_cast<std::size_t>(places) - fraction.size(), '0') + fraction;
  }
  // The sign is tested after rounding, so -49 units print as "0.00".
  return (negative && magnitude != 0 ? "-" : "") + text;
}

Amount operator+(Amount a, Amount b) {
  if (auto sum = Amount::Add(a, b)) return *sum;
  throw AmountOverflow();
}

Amount operator-(Amount a, Amount b) {
  if (auto difference = Amount::Subtract(a, b)) return *difference;
  throw AmountOverflow();
}

// Subtracting from zero uses the checked operator, so negating the most negative amount throws.
Amount operator-(Amount a) { return Amount() - a; }

}  // namespace talmero
