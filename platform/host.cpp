#include "platform/host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/own_code.h"
#include "platform/posix_files.h"

namespace talmero {

namespace {

std::string Environment(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

}  // namespace

std::string HostWorkingDirectory() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) throw SystemError("read the current directory", "", errno);
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

PlatformSettings ReadPlatformSettings() {
  // A setting given with a value it cannot have stops the program: a
  // default put silently in its place could open the wrong accounts or
  // scramble a password the main program then cannot read.
  auto refuse = [](const char* name, const std::string& value, const std::string& why) {
    return PlatformError("use the setting " + std::string(name), value, why);
  };
  PlatformSettings settings;
  settings.drive_root = Environment("TALMERO_DRIVE_ROOT", Environment("HOME", "/"));
  if (Environment("TALMERO_DRIVE_ROOT", "").empty())
    settings.drive_root_setting = Environment("HOME", "").empty()
                                      ? "the root directory (neither TALMERO_DRIVE_ROOT nor HOME is set)"
                                      : "HOME (the drive root when TALMERO_DRIVE_ROOT is not set)";
  struct stat root {};
  if (::stat(settings.drive_root.c_str(), &root) != 0 || !S_ISDIR(root.st_mode))
    throw refuse(settings.drive_root_setting.c_str(), settings.drive_root, "it is not a directory");
  // The package's program directory, where the other programs of the suite
  // are, is that of this program's own file; empty when the system does not
  // say (no /proc), which only a start of another program of the suite then
  // reports.
  settings.package_dir = OwnProgramDirectory();
  settings.graphics = Environment("TALMERO_GRAPHICS", "auto");
  static const char* const kGraphics[] = {"auto", "sixel", "kitty", "iterm", "symbols", "none"};
  if (std::find(std::begin(kGraphics), std::end(kGraphics), settings.graphics) == std::end(kGraphics))
    throw refuse("TALMERO_GRAPHICS", settings.graphics, "it must be auto, sixel, kitty, iterm, symbols or none");
  // The display reads it with the terminal's environment; a bad value is
  // refused here with the others.
  const std::string passthrough = Environment("TALMERO_PASSTHROUGH", "auto");
  if (passthrough != "auto" && passthrough != "on" && passthrough != "off")
    throw refuse("TALMERO_PASSTHROUGH", passthrough, "it must be auto, on or off");
  settings.chart_dir = Environment("TALMERO_CHART_DIR", "");
  // A chart directory that does not exist yet is made at the first chart;
  // one that names a file could never take a picture, and would stop the
  // program only once a chart is shown.
  struct stat chart_dir {};
  if (!settings.chart_dir.empty() && ::stat(settings.chart_dir.c_str(), &chart_dir) == 0 && !S_ISDIR(chart_dir.st_mode))
    throw refuse("TALMERO_CHART_DIR", settings.chart_dir, "it is not a directory");
  settings.scramble_offset = kDefaultScrambleOffset;
  const std::string offset = Environment("TALMERO_SCRAMBLE_OFFSET", "");
  if (!offset.empty()) {
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(offset.c_str(), &end, 10);
    if (errno != 0 || end == offset.c_str() || *end != '\0' || value < 0 || value > 127)
      throw refuse("TALMERO_SCRAMBLE_OFFSET", offset, "it must be a whole number from 0 to 127");
    settings.scramble_offset = static_cast<int>(value);
  }
  const std::string snapshots = Environment("TALMERO_SNAPSHOTS", "");
  if (!snapshots.empty()) {
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(snapshots.c_str(), &end, 10);
    if (errno != 0 || end == snapshots.c_str() || *end != '\0' || value < 0 || value > kMostSnapshots ||
        snapshots.find_first_not_of("0123456789") != std::string::npos)
      throw refuse("TALMERO_SNAPSHOTS", snapshots,
                   "it must be a whole number from 0 (no snapshots) to " + std::to_string(kMostSnapshots));
    settings.snapshots = static_cast<int>(value);
  }
  return settings;
}

std::unique_ptr<FileSystem> HostFileSystem() {
  return std::make_unique<PosixFileSystem>(HostWorkingDirectory(), ReadPlatformSettings().drive_root);
}

}  // namespace talmero
