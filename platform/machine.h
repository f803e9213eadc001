// The machine a program runs on: every service of the PC and MS-DOS that the
// programs use, behind one seam. main() builds the real machine; tests build
// the in-memory one and run the program in the same process.
#pragma once

#include <ostream>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/process.h"
#include "platform/speaker.h"

namespace talmero {

// Settings of the platform itself (our stand-in for the operating system).
// The programs read no environment; only the platform does, to fill these.
struct PlatformSettings {
  std::string drive_root;      // TALMERO_DRIVE_ROOT
  std::string graphics = "auto";  // TALMERO_GRAPHICS
  std::string chart_dir;       // TALMERO_CHART_DIR, empty for none
  int scramble_offset = 0;     // TALMERO_SCRAMBLE_OFFSET
  // Where drive_root came from, for the messages that say what maps a DOS
  // path: "TALMERO_DRIVE_ROOT", or what stands in for it when it is not set.
  std::string drive_root_setting = "TALMERO_DRIVE_ROOT";
  // The package's own program directory (a host path): where the programs of
  // the suite are, the directory of the running program itself. The main
  // program starts the utilities from there and they hand back to it there;
  // nothing in a set of accounts names a program.
  std::string package_dir;
  int snapshots = 20;  // TALMERO_SNAPSHOTS (kDefaultSnapshotsKept): how many snapshots a set keeps (0: none)
};

// Where a program's error report goes once the terminal is given back: a
// stream asked for only when there is something to report (on the real
// machine the standard error, made then; see standard_streams.h).
class ErrorReport {
 public:
  virtual ~ErrorReport() = default;
  virtual std::ostream& stream() = 0;
  template <typename T>
  std::ostream& operator<<(const T& value) {
    return stream() << value;
  }
  void flush() { stream().flush(); }
};

// A report into a stream that is already there (the tests' string).
class ReportInto : public ErrorReport {
 public:
  explicit ReportInto(std::ostream& stream) : stream_(stream) {}
  std::ostream& stream() override { return stream_; }

 private:
  std::ostream& stream_;
};

// The shift of the stored password's character codes when
// TALMERO_SCRAMBLE_OFFSET is not set.
inline constexpr int kDefaultScrambleOffset = 5;
// The most snapshots TALMERO_SNAPSHOTS may ask a set to keep.
inline constexpr int kMostSnapshots = 1000;

struct Machine {
  Console& console;
  Keyboard& keyboard;
  Mouse& mouse;
  Speaker& speaker;
  FileSystem& files;
  Process& process;
  Display& display;
  ErrorReport& errors;  // where the error report goes once the terminal is given back
  const PlatformSettings& settings;
  Clock& clock;
};

}  // namespace talmero
