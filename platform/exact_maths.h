// The functions of the C library's maths whose results are fixed exactly
// (the whole number nearest to a value, a square root correctly rounded,
// the decimal digits of a double), worked out here from the processor's own
// exact operations and the C library's formatting, so that the programs need
// no maths library to start: each gives, bit for bit, what the function it
// stands for gives.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace talmero {

// The whole number nearest to value, halves away from zero: std::round.
inline double RoundHalfAway(double value) {
  // From 2^52 on every double is whole already (and NaN and the infinities
  // stay as they are).
  if (!(value > -4503599627370496.0 && value < 4503599627370496.0)) return value;
  const double whole = static_cast<double>(static_cast<std::int64_t>(value));  // towards zero, exactly
  const double rest = value - whole;  // exact as well
  const double rounded = rest >= 0.5 ? whole + 1 : rest <= -0.5 ? whole - 1 : whole;
  return std::copysign(rounded, value);  // -0.3 gives -0, as std::round does
}

// The whole number nearest to value, halves to the even one: std::nearbyint
// in the rounding the programs never change (to nearest).
inline double RoundHalfEven(double value) {
  constexpr double kWhole = 4503599627370496.0;  // 2^52: from here on every double is whole
  const double magnitude = std::fabs(value);
  if (!(magnitude < kWhole)) return value;
  // Added to 2^52 the magnitude keeps no fraction: the addition rounds it
  // to a whole number, halves to even, as the processor rounds every sum
  // (held in a double, so that no wider register keeps the fraction).
  volatile double sum = magnitude + kWhole;
  return std::copysign(sum - kWhole, value);
}

// std::lround: RoundHalfAway as a long; a value beyond every long (and NaN)
// gives the smallest long, as the C library's gives on this processor.
inline long RoundToLong(double value) {
  const double rounded = RoundHalfAway(value);
  if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0))
    return std::numeric_limits<long>::min();
  return static_cast<long>(rounded);
}

// std::sqrt of a value that is not negative: the square root correctly
// rounded, which the processor's own instruction gives (as the C library's
// does); NaN for a negative value.
inline double SquareRoot(double value) {
#if defined(__SSE2__)
  return _mm_cvtsd_f64(_mm_sqrt_sd(_mm_setzero_pd(), _mm_set_sd(value)));
#else
  return std::sqrt(value);
#endif
}

// std::to_chars(value, std::chars_format::fixed, decimals) and
// (..., std::chars_format::scientific, decimals), whole however long: the
// exact value of the double rounded to that many decimals, halves to even,
// with a point whatever the locale. (The C++ library's own conversion of
// doubles would bring in the maths library, for its rounding mode.)
std::string FixedText(double value, int decimals);
std::string ScientificText(double value, int decimals);

}  // namespace talmero
