#pragma once

#include "platform/machine.h"

namespace talmero {

int RunReorder(Machine& machine);

}  // namespace talmero
