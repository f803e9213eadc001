#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/drawing_module.h"
#include "platform/own_code.h"

namespace talmero {

namespace {

std::string Parent(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Why the file at path may not be loaded as code, or empty: as a program is
// started only when no one else can replace it, the module must be a
// regular file that only its owner (root or the running user) can change,
// in a directory that only its owner can change, below directories that
// only their owners can change or that are sticky.
std::string Untrusted(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::strerror(errno);
  const std::string real(resolved);
  std::free(resolved);
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) return "it belongs to another user";
  if (OpenToOthers(st.st_mode)) return "others than its owner and root can change it (" + ModeText(st.st_mode) + ")";
  const PlaceJudgement judgement = JudgePlace(Parent(real));
  return judgement.error != 0 ? std::strerror(judgement.error) : judgement.why;
}

}  // namespace

LoadedDrawingModule LoadDrawingModule(const std::string& path, const std::string& version) {
  LoadedDrawingModule loaded;
  auto refuse = [&](const std::string& why) {
    loaded.problem = "cannot use the drawing module " + path + ": " + why;
    return loaded;
  };
  if (path.empty() || path[0] != '/') return refuse("it is not named by an absolute path");
  if (const std::string why = Untrusted(path); !why.empty()) return refuse(why);
  // Every symbol bound now, none of them given to other code: a module that
  // lacks a library is refused here, not when a chart is half drawn.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = ::dlerror();
    return refuse(error != nullptr ? error : "it cannot be loaded");
  }
  using Entry = const TalmeroDrawing* (*)();
  ::dlerror();
  void* symbol = ::dlsym(handle, "talmero_drawing_module");
  const TalmeroDrawing* drawing = symbol != nullptr ? reinterpret_cast<Entry>(symbol)() : nullptr;
  if (drawing == nullptr) {
    ::dlclose(handle);
    return refuse("it is no drawing module of these programs (it has no table)");
  }
  if (drawing->abi != TALMERO_DRAWING_ABI || drawing->size != sizeof(TalmeroDrawing) || drawing->version == nullptr ||
      version != drawing->version) {
    const std::string theirs = "interface " + std::to_string(drawing->abi) + ", version " +
                               (drawing->version != nullptr ? std::string(drawing->version).substr(0, 40) : "none");
    ::dlclose(handle);
    return refuse("it is of another build (" + theirs + "; this program needs interface " +
                  std::to_string(TALMERO_DRAWING_ABI) + ", version " + version + ")");
  }
  // Kept loaded for the rest of the process: cairo and fontconfig keep
  // caches that outlive any one drawing.
  loaded.drawing = drawing;
  return loaded;
}

}  // namespace talmero
