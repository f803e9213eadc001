// The canvas of the drawing module that texts and charts are drawn on. Only
// the files of the graphics library (and their tests) include this header.
#pragma once

#include "platform/drawing_module.h"

namespace talmero {

struct PaintTarget {
  const TalmeroDrawing* draw = nullptr;  // null: nothing is drawn
  TalmeroCanvas* canvas = nullptr;
};

}  // namespace talmero
