#pragma once

#include <functional>

#include "graphics/drawing.h"
#include "platform/machine.h"

namespace talmero {

// Called with the record of every chart as it is shown (tests watch the
// charts through it).
using ChartWatcher = std::function<void(const Drawing&)>;

int RunPlotter(Machine& machine);
int RunPlotterWith(Machine& machine, const ChartWatcher& watcher);

}  // namespace talmero
