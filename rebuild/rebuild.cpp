#include "rebuild/rebuild.h"

#include "common/unavailable.h"

namespace talmero {

int RunRebuild(Machine& machine) {
  return RunProgram(machine, "rebuild", [](Context& c) { ShowNotYetAvailable(c, "INDEX REBUILD"); });
}

}  // namespace talmero
