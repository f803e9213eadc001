// The drawing module of the charts program: loaded, the first time a
// chart needs it, from the one place fixed when the program was built (for
// the build tree) or installed, relative to the program's own file. Never
// from a setting, the current directory or anything a set of accounts
// names: a module is code, and only one put there with the program is run.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/drawing_module.h"

#ifndef TALMERO_DRAWING_MODULE_PLACE
#error "TALMERO_DRAWING_MODULE_PLACE names the module's place relative to the program's directory"
#endif
#ifndef TALMERO_DRAWING_BUILD
#error "TALMERO_DRAWING_BUILD names the build: the project version and the interface's hash"
#endif

namespace talmero {

namespace {

// The directory of the running program's own file (links followed); empty
// when the system does not say.
std::string ProgramDirectory() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return "";
    if (static_cast<std::size_t>(length) < buffer.size()) {
      const std::string path(buffer.data(), static_cast<std::size_t>(length));
      const std::size_t cut = path.find_last_of('/');
      return cut == std::string::npos ? "" : cut == 0 ? "/" : path.substr(0, cut);
    }
    buffer.resize(buffer.size() * 2);
  }
}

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
  const std::string directory = ProgramDirectory();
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
