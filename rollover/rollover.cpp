#include "rollover/rollover.h"

#include "common/unavailable.h"

namespace talmero {

int RunRollover(Machine& machine) {
  return RunProgram(machine, "rollover", [](Context& c) { ShowNotYetAvailable(c, "CARRY FORWARD"); });
}

}  // namespace talmero
