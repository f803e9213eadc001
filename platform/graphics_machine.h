// The real machine of the charts program: its display shows the graphics
// modes on the terminal (kitty graphics as PNG files; sixel, iTerm2
// graphics or Unicode symbols through chafa).
#pragma once

#include <string>

#include "platform/machine.h"

namespace talmero {

// As RunOnRealMachine, with the terminal's graphics display.
int RunOnGraphicsMachine(const std::string& name, int (*program)(Machine&));

}  // namespace talmero
