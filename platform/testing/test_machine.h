// The in-memory machine of the tests: a console without a terminal, a
// scripted keyboard that fails the test when a program waits on an empty
// script, a recording speaker and process, a headless display (every mode),
// and the host file system rooted in a fresh temporary directory, behind a
// wrapper that can fail the Nth write, rename or delete.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/testing/faulty_files.h"
#include "platform/testing/headless_display.h"

namespace talmero::testing {

// Key presses played to the program. When the program waits for a key and
// the script is empty, Next throws HarnessError with the screen as it is.
// Mouse steps feed the given mouse when the program asks for the key that
// follows them, so movements and presses can be placed between keys.
class ScriptedKeys : public KeySource {
 public:
  explicit ScriptedKeys(const Console& console, Mouse* mouse = nullptr) : console_(console), mouse_(mouse) {}
  // Ordinary keys, one per byte ("\r" is RETURN).
  ScriptedKeys& Type(const std::string& text);
  ScriptedKeys& Press(KeyPress key);
  ScriptedKeys& Extended(int scan_code) { return Press(KeyPress::Extended(static_cast<std::uint8_t>(scan_code))); }
  // Polls that find no key before the next scripted one (a polling loop
  // sees "nothing yet" this many times).
  ScriptedKeys& Idle(int polls);
  // When the program asks for the next key, the screen as it then is gets
  // copied into *into (which must outlive the run); the script goes on.
  ScriptedKeys& Capture(ScreenImage* into);
  // The pointer is now over the console cell at row, col (0, 0: over no
  // cell); the buttons now down (bit 0 left, bit 1 right); a click of the
  // left button at row, col (there, down, up). A poll that meets one of
  // these finds no key; a wait goes on to the next step.
  ScriptedKeys& PointAt(int row, int col);
  ScriptedKeys& MouseButtons(int buttons);
  ScriptedKeys& Click(int row, int col) { return PointAt(row, col).MouseButtons(1).MouseButtons(0); }
  std::optional<KeyPress> Next(bool wait) override;
  bool empty() const { return script_.empty(); }
  std::size_t remaining() const { return script_.size(); }

 private:
  struct MouseReport {
    int row = 0, col = 0;
    int buttons = -1;  // -1: a movement
  };
  struct Step {
    std::optional<KeyPress> key;  // nullopt: an idle poll (or a capture or a mouse report)
    ScreenImage* capture = nullptr;
    std::optional<MouseReport> mouse;
  };
  ScriptedKeys& Feed(const MouseReport& report);
  const Console& console_;
  Mouse* mouse_;
  std::deque<Step> script_;
};

struct SoundEvent {
  bool beep = false;
  int hertz = 0;
  double ticks = 0;
  bool operator==(const SoundEvent&) const = default;
};

class RecordingSpeaker : public Speaker {
 public:
  void Tone(int hertz, double ticks) override { events.push_back({false, hertz, ticks}); }
  void Beep() override { events.push_back({true, 0, 0}); }
  std::vector<SoundEvent> events;
};

// Records what the program asked for and ends the run by throwing
// ProcessEnded.
class RecordingProcess : public Process {
 public:
  [[noreturn]] void Replace(const std::string& program, const std::string& directory) override;
  [[noreturn]] void Exit(int status) override;
  std::optional<std::string> started_program;
  std::optional<std::string> started_in;
  std::optional<int> exit_status;
};

// A clock that the test sets; each reading moves it on by a second, so that
// moments read one after the other differ.
class TestClock : public Clock {
 public:
  std::int64_t Now() override { return now++; }
  std::int64_t now = 1'798'200'000;  // 2026-12-25 12:00:00 UTC
};

class TestMachine {
 public:
  // A fresh temporary directory holds the drive root; the current directory
  // is its subdirectory ACCOUNTS (created). The directory is removed when
  // the machine goes away.
  TestMachine();
  ~TestMachine();
  TestMachine(const TestMachine&) = delete;
  TestMachine& operator=(const TestMachine&) = delete;

  Machine& machine() { return machine_; }
  Console& console() { return console_; }
  ScriptedKeys& keys() { return keys_; }
  Mouse& mouse() { return mouse_; }
  RecordingSpeaker& speaker() { return speaker_; }
  RecordingProcess& process() { return process_; }
  HeadlessDisplay& display() { return display_; }
  FaultyFileSystem& files() { return faulty_; }
  PlatformSettings& settings() { return settings_; }
  TestClock& clock() { return clock_; }
  std::string errors() const { return errors_.str(); }

  // Host paths.
  const std::string& root() const { return root_; }        // the drive root
  // The package's program directory (settings().package_dir): root()/TALMERO
  // unless the test sets another.
  const std::string& programs() const { return settings_.package_dir; }
  std::string accounts() const { return root_ + "/ACCOUNTS"; }
  std::string Path(const std::string& name) const { return accounts() + "/" + name; }

  // Files of the accounts directory, read and written directly on the host.
  void WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
  void WriteFile(const std::string& name, const std::string& bytes) const;
  std::vector<std::uint8_t> ReadFile(const std::string& name) const;
  std::string ReadText(const std::string& name) const;
  bool FileExists(const std::string& name) const;
  void MakeDirectory(const std::string& name) const;
  // An executable placeholder at a host path (a program to be started).
  void WriteProgram(const std::string& host_path) const;
  // Placeholders for the eight programs of the menu (talmero and
  // the seven utilities) in the package's program directory.
  void WriteSuitePrograms() const;

 private:
  std::string root_;
  PlatformSettings settings_;
  Console console_;
  ScriptedKeys keys_;
  Keyboard keyboard_;
  Mouse mouse_;
  RecordingSpeaker speaker_;
  std::unique_ptr<FileSystem> host_files_;
  FaultyFileSystem faulty_;
  RecordingProcess process_;
  HeadlessDisplay display_;
  std::ostringstream errors_;
  ReportInto report_{errors_};
  TestClock clock_;
  Machine machine_;
};

// count bytes of row from col of a captured screen.
std::string TextOf(const ScreenImage& image, int row, int col, int count);

// Bytes of a text, for comparing with file contents.
std::vector<std::uint8_t> Bytes(const std::string& text);

// The whole content of a host file, read in one piece (a reliability test
// reads megabytes of it at every cut, and a byte at a time is slow in the
// sanitizer build); false when it cannot be opened.
bool ReadHostFile(const std::string& path, std::vector<std::uint8_t>& bytes);

// What stat (lstat where follow is false) says of a host path; a failure
// fails the test.
struct stat StatOf(const std::string& path, bool follow = true);
// The permission bits of a host path, links followed.
unsigned ModeOf(const std::string& path);

}  // namespace talmero::testing
