#pragma once

#include "platform/machine.h"

namespace talmero {

int RunRecount(Machine& machine);

}  // namespace talmero
