/*
 * Declares the carry forward's entry point, which returns 0 even when abandoned.
 */
#pragma once

#include "platform/machine.h"

namespace talmero {

int RunRollover(Machine& machine);

}  // namespace talmero
