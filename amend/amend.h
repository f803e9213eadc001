/*
 * Lets the real program and the tests run one amendment on different machines.
 */
#pragma once

#include "platform/machine.h"

namespace talmero {

int RunAmend(Machine& machine);

}  // namespace talmero
