/*
 * Forwards the layout's sines, cosines, powers and logarithms to the drawing module, which is
 * asked for at each call.
 */
#include "graphics/chart_maths.h"

#include "platform/drawing_module.h"
#include "platform/error.h"

namespace talmero::chart_maths {

namespace {

// Throws with the module's own problem text, so callers always get a usable reference.
const TalmeroDrawing& Module() {
  const TalmeroDrawing* draw = DrawingModule();
  if (draw == nullptr) throw PlatformError("lay out the chart", "", DrawingModuleProblem());
  return *draw;
}

}  // namespace

double Sin(double x) { return Module().sin(x); }
double Cos(double x) { return Module().cos(x); }
double Pow(double x, double y) { return Module().pow(x, y); }
double Log10(double x) { return Module().log10(x); }

}  // namespace talmero::chart_maths
