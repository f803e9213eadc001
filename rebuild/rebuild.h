#pragma once

#include "platform/machine.h"

namespace talmero {

int RunRebuild(Machine& machine);

}  // namespace talmero
