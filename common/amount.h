// The currency amount: an exact signed number of ten-thousandths in 64 bits
// (12.34 is 123400). Sums and differences are exact and checked; conversion
// from decimal text or from floating point rounds to the nearest
// ten-thousandth, halves away from zero.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace talmero {

// A sum or difference that does not fit the 64-bit amount.
class AmountOverflow : public std::overflow_error {
 public:
  AmountOverflow() : std::overflow_error("an amount is too large for the accounts files") {}
  // what names the sum that did not fit.
  explicit AmountOverflow(const std::string& what) : std::overflow_error(what) {}
};

class Amount {
 public:
  static constexpr std::int64_t kScale = 10000;

  constexpr Amount() = default;
  static constexpr Amount FromUnits(std::int64_t units) { return Amount(units); }
  // Whole currency units and hundredths: FromCents(1234) is 12.34.
  static Amount FromCents(std::int64_t cents);
  // The numeric value of a text (blanks ignored, optional sign, digits with
  // at most one decimal point, ending at the first character that cannot
  // continue the number; no digits gives 0), rounded to a ten-thousandth.
  // nullopt when it does not fit.
  static std::optional<Amount> FromText(std::string_view text);
  // nullopt for a value that is not finite or does not fit.
  static std::optional<Amount> FromDouble(double value);

  constexpr std::int64_t units() const { return units_; }
  double ToDouble() const { return static_cast<double>(units_) / kScale; }
  // Decimal text with places decimals (0 to 4), rounded halves away from
  // zero: "-12.34".
  std::string ToText(int places = 2) const;

  // Checked arithmetic: nullopt on overflow. Inline: a sum over every
  // transaction makes three of them a record.
  static std::optional<Amount> Add(Amount a, Amount b) {
    std::int64_t units;
    if (__builtin_add_overflow(a.units_, b.units_, &units)) return std::nullopt;
    return Amount(units);
  }
  static std::optional<Amount> Subtract(Amount a, Amount b) {
    std::int64_t units;
    if (__builtin_sub_overflow(a.units_, b.units_, &units)) return std::nullopt;
    return Amount(units);
  }
  // Throw AmountOverflow instead.
  friend Amount operator+(Amount a, Amount b);
  friend Amount operator-(Amount a, Amount b);
  Amount& operator+=(Amount other) { return *this = *this + other; }
  Amount& operator-=(Amount other) { return *this = *this - other; }
  friend Amount operator-(Amount a);

  constexpr auto operator<=>(const Amount&) const = default;

 private:
  constexpr explicit Amount(std::int64_t units) : units_(units) {}
  std::int64_t units_ = 0;
};

// A number as the numeric value of a text reads it.
struct ScannedNumber {
  bool negative = false;
  std::string whole;     // digits before the decimal point
  std::string fraction;  // digits after it
  bool has_digits() const { return !whole.empty() || !fraction.empty(); }
};
ScannedNumber ScanNumber(std::string_view text);

// The numeric value of a text, as a double: "1990/91" gives 1990, " 12.5x"
// gives 12.5, a text without digits gives 0.
double NumericValue(std::string_view text);

}  // namespace talmero
