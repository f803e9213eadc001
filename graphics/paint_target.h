// The cairo context that texts and charts are drawn through. Only the files
// of the graphics library (and their tests) include this header, so that no
// public header shows a cairo type.
#pragma once

#include <cairo.h>

namespace talmero {

struct PaintTarget {
  cairo_t* cr = nullptr;
};

}  // namespace talmero
