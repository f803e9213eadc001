// The painter of the chart component: puts the marks of a drawing record on
// a framebuffer with cairo, in their order. It decides nothing: every place,
// colour and pattern comes from the record. Not for use outside the
// component.
#pragma once

#include <cstddef>

#include "graphics/drawing.h"
#include "graphics/font.h"
#include "platform/display.h"

namespace talmero::chart_kit {

// Paints the marks of the record from the first'th on.
void Paint(Framebuffer& frame, const FontSet& fonts, const Drawing& record, std::size_t first);

}  // namespace talmero::chart_kit
