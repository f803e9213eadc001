#include "recount/recount.h"

#include "common/unavailable.h"

namespace talmero {

int RunRecount(Machine& machine) {
  return RunProgram(machine, "recount", [](Context& c) { ShowNotYetAvailable(c, "BALANCE RE-CALCULATION"); });
}

}  // namespace talmero
