#pragma once

#include "platform/machine.h"

namespace talmero {

int RunPlotter(Machine& machine);

}  // namespace talmero
