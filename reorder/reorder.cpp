#include "reorder/reorder.h"

#include "common/unavailable.h"

namespace talmero {

int RunReorder(Machine& machine) {
  return RunProgram(machine, "reorder", [](Context& c) { ShowNotYetAvailable(c, "TRANSACTION SORT"); });
}

}  // namespace talmero
