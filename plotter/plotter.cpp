#include "plotter/plotter.h"

#include "common/unavailable.h"

namespace talmero {

int RunPlotter(Machine& machine) {
  return RunProgram(machine, "plotter", [](Context& c) { ShowNotYetAvailable(c, "CHARTS"); });
}

}  // namespace talmero
