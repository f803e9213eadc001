// The drawing module of the tests and benchmarks: its code linked in.
#include "platform/drawing_module.h"

namespace talmero {

const TalmeroDrawing* DrawingModule() { return talmero_drawing_module(); }

std::string DrawingModuleProblem() { return ""; }

}  // namespace talmero
