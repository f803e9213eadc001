// The maths of the chart layout. Roundings and square roots are exact and
// worked out in the program (platform/exact_maths.h); sines, cosines,
// powers and logarithms are the C library's own, reached through the
// drawing module, which loads the maths library with the drawing libraries:
// the charts program maps none of them at its start, and a chart is laid out
// by the same functions whether the module is linked in or loaded.
#pragma once

#include "platform/exact_maths.h"

namespace talmero {

// std::round, exactly: the whole pixel nearest to a position.
inline double Round(double value) { return RoundHalfAway(value); }

namespace chart_maths {

// std::sin, std::cos, std::pow and std::log10, bit for bit. Without a
// drawing module (no chart can then be shown) they throw PlatformError.
double Sin(double x);
double Cos(double x);
double Pow(double x, double y);
double Log10(double x);

}  // namespace chart_maths
}  // namespace talmero
