// The drawing module of the charts program: loaded, the first time a
// chart needs it, from the one place fixed when the program was built (for
// the build tree) or installed, relative to the program's own file. Never
// from a setting, the current directory or anything a set of accounts
// names: a module is code, and only one put there with the program is run.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/drawing_module.h"
#include "platform/own_code.h"

#ifndef TALMERO_DRAWING_MODULE_PLACE
#error "TALMERO_DRAWING_MODULE_PLACE names the module's place relative to the program's directory"
#endif
#ifndef TALMERO_DRAWING_BUILD
#error "TALMERO_DRAWING_BUILD names the build: the project version and the interface's hash"
#endif

namespace talmero {

namespace {


struct Found {
  bool tried = false;
  LoadedDrawingModule module;
};

Found& TheModule() {
  static Found found;
  return found;
}

// Why the charts could not be drawn, said once the terminal is given back
// (the screen the program leaves goes with it).
void SayProblem() {
  const std::string& problem = TheModule().module.problem;
  if (!problem.empty()) std::fprintf(stderr, "plotter: %s; no chart can be shown\n", problem.c_str());
}

std::string ModulePath() {
  const std::string directory = OwnProgramDirectory();
  if (directory.empty()) return "";
  return (directory == "/" ? "" : directory) + "/" + TALMERO_DRAWING_MODULE_PLACE;
}

}  // namespace

const TalmeroDrawing* DrawingModule() {
  Found& found = TheModule();
  if (!found.tried) {
    found.tried = true;
    const std::string path = ModulePath();
    found.module = path.empty() ? LoadedDrawingModule{nullptr, "cannot find the drawing module: the system does not "
                                                               "say where this program is (/proc/self/exe)"}
                                : LoadDrawingModule(path, TALMERO_DRAWING_BUILD);
    if (found.module.drawing == nullptr) std::atexit(SayProblem);
  }
  return found.module.drawing;
}

std::string DrawingModuleProblem() { return TheModule().module.problem; }

}  // namespace talmero
