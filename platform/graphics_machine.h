// The real machine of the charts program: its display shows the graphics
// modes on the terminal (chafa: sixel, kitty, iTerm2 or Unicode symbols).
#pragma once

#include <string>

#include "platform/machine.h"

namespace talmero {

// As RunOnRealMachine, with the terminal's graphics display.
int RunOnGraphicsMachine(const std::string& name, int (*program)(Machine&));

}  // namespace talmero
