#include "amend/amend.h"

#include "common/unavailable.h"

namespace talmero {

int RunAmend(Machine& machine) {
  return RunProgram(machine, "amend", [](Context& c) { ShowNotYetAvailable(c, "START BALANCES"); });
}

}  // namespace talmero
