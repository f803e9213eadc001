/*
 * Sets up the machine that tests run programs on and plays a prepared script to them. The builder
 * methods of ScriptedKeys queue steps, and Next takes them off the front until one answers the
 * program, doing captures and mouse reports on the way. A program's exit or its replacement by
 * another surfaces as ProcessEnded, an exhausted script as HarnessError. TestMachine wires the
 * devices together over a temporary directory, which its file helpers reach directly on the host.
 */
#include "platform/testing/test_machine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/error.h"
#include "platform/posix_files.h"

namespace talmero::testing {

namespace fs = std::filesystem;

ScriptedKeys& ScriptedKeys::Type(const std::string& text) {
  // The cast keeps bytes above 0x7F in the range 128 to 255, whatever the sign of char.
  for (char c : text) script_.push_back({KeyPress::Char(static_cast<std::uint8_t>(c)), nullptr, std::nullopt});
  return *this;
}

ScriptedKeys& ScriptedKeys::Press(KeyPress key) {
  script_.push_back({key, nullptr, std::nullopt});
  return *this;
}

ScriptedKeys& ScriptedKeys::Idle(int polls) {
  // A step with no key, capture or mouse report is an idle poll. A waiting call skips it.
  for (int i = 0; i < polls; ++i) script_.push_back({std::nullopt, nullptr, std::nullopt});
  return *this;
}

ScriptedKeys& ScriptedKeys::Capture(ScreenImage* into) {
  script_.push_back({std::nullopt, into, std::nullopt});
  return *this;
}

// Buttons of -1 mark a movement, so that Next calls MoveTo and leaves the buttons alone.
ScriptedKeys& ScriptedKeys::PointAt(int row, int col) { return Feed({row, col, -1}); }

// Next ignores the zero row and column, since buttons of 0 or more mark a button report; 0 is a
// release.
ScriptedKeys& ScriptedKeys::MouseButtons(int buttons) { return Feed({0, 0, buttons}); }

ScriptedKeys& ScriptedKeys::Feed(const MouseReport& report) {
  // Checked while the script is being built, because Next uses mouse_ without a test for null.
  if (mouse_ == nullptr) throw HarnessError("mouse steps need a key script with a mouse");
  script_.push_back({std::nullopt, nullptr, report});
  return *this;
}

// With the steps PointAt and 'a', a wait moves the mouse and returns 'a' in one call; a poll moves
// it and finds nothing, and the next poll returns 'a'.
std::optional<KeyPress> ScriptedKeys::Next(bool wait) {
  while (!script_.empty()) {
    Step step = script_.front();
    script_.pop_front();
    // A capture uses up no poll. As the last step it is still filled before the exception below is
    // thrown.
    if (step.capture != nullptr) {
      *step.capture = console_.image();
      continue;
    }
    if (step.mouse) {
      if (step.mouse->buttons >= 0)
        mouse_->SetButtons(step.mouse->buttons);
      else
        mouse_->MoveTo(step.mouse->row, step.mouse->col);
      if (!wait) return std::nullopt;
      continue;
    }
    if (step.key) return step.key;
    if (!wait) return std::nullopt;
  }
  // Returning "no key" here could leave a polling loop spinning forever, so an exhausted script
  // ends the run for polls as well.
  if (!wait) throw HarnessError("the program polled for a key after the end of the key script; screen:\n" +
                                console_.Dump());
  throw HarnessError("the program waits for a key after the end of the key script; screen:\n" + console_.Dump());
}

void RecordingProcess::Replace(const std::string& program, const std::string& directory) {
  started_program = program;
  started_in = directory;
  // The throw unwinds the program, as a replaced process never returns to its caller; the fields
  // are set first so that the test can read them afterwards.
  throw ProcessEnded{0};
}

void RecordingProcess::Exit(int status) {
  exit_status = status;
  throw ProcessEnded{status};
}

namespace {
std::string MakeTemporaryRoot() {
  const char* base = std::getenv("TMPDIR");
  // mkdtemp replaces the X's in place, so it needs this writable string, which then holds the real
  // path. An unset or empty TMPDIR means /tmp.
  std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") + "/talmero-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw HarnessError("cannot make a temporary directory");
  fs::create_directory(pattern + "/ACCOUNTS");
  return pattern;
}
}  // namespace

// Members are built in the order of their declaration: root_ comes first because the paths need
// it, host_files_ before the wrapper around it, and machine_ last, when all it is given exists.
// mouse_ is built after keys_, which only stores its address.
TestMachine::TestMachine()
    : root_(MakeTemporaryRoot()),
      // The programs are in C:\TALMERO\, as on the PC, unless a test moves
      // them; ProgramDir in a set's config.dat says only where the sets are.
      settings_{root_, "none", "", kDefaultScrambleOffset, "TALMERO_DRIVE_ROOT", root_ + "/TALMERO", 20},
      console_(nullptr),
      keys_(console_, &mouse_),
      keyboard_(keys_, console_),
      host_files_(std::make_unique<PosixFileSystem>(root_ + "/ACCOUNTS", root_)),
      faulty_(*host_files_),
      machine_{console_, keyboard_, mouse_, speaker_, faulty_, process_, display_, report_, settings_, clock_} {}

TestMachine::~TestMachine() {
  // The error code keeps these calls from throwing file system errors out of a destructor. Owner
  // rights are restored first, as a test may have taken them from the root, which would block the
  // removal.
  std::error_code ignored;
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(root_, ignored);
}

void TestMachine::WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
  std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open also leaves the stream in error, so this one check covers opening and writing.
  if (!out) throw HarnessError("cannot write test file " + name);
}

void TestMachine::WriteFile(const std::string& name, const std::string& bytes) const { WriteFile(name, Bytes(bytes)); }

bool ReadHostFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  // Opening at the end makes tellg give the size. An empty file returns true with no bytes.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  bytes.assign(size > 0 ? static_cast<std::size_t>(size) : 0, 0);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Keeps only what was really read, should the file have become shorter since it was measured.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return true;
}

std::vector<std::uint8_t> TestMachine::ReadFile(const std::string& name) const {
  std::vector<std::uint8_t> bytes;
  if (!ReadHostFile(Path(name), bytes)) throw HarnessError("cannot read test file " + name);
  return bytes;
}

std::string TestMachine::ReadText(const std::string& name) const {
  auto bytes = ReadFile(name);
  return std::string(bytes.begin(), bytes.end());
}

bool TestMachine::FileExists(const std::string& name) const { return fs::exists(Path(name)); }

void TestMachine::MakeDirectory(const std::string& name) const { fs::create_directories(Path(name)); }

void TestMachine::WriteProgram(const std::string& host_path) const {
  fs::create_directories(fs::path(host_path).parent_path());
  // The temporary stream closes at the end of this statement, so the text is written before the
  // mode changes.
  std::ofstream(host_path) << "#!/bin/sh\n";
  ::chmod(host_path.c_str(), 0755);
}

void TestMachine::WriteSuitePrograms() const {
  for (const char* name : {"talmero", "yearstart", "amend", "recount", "rebuild", "reorder", "rollover", "plotter"})
    WriteProgram(programs() + "/" + name);
}

std::string TextOf(const ScreenImage& image, int row, int col, int count) {
  std::string text;
  // Screen bytes are copied unconverted, one char per cell, so frame lines do not come out as
  // UTF-8.
  for (int c = col; c < col + count; ++c) text += static_cast<char>(image.at(row, c).ch);
  return text;
}

std::vector<std::uint8_t> Bytes(const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); }

struct stat StatOf(const std::string& path, bool follow) {
  struct stat st {};
  // EXPECT_EQ does not leave the function, so a failure still returns st; its braces give it
  // defined contents.
  EXPECT_EQ(follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// The mask drops the file type and keeps set-uid, set-gid and sticky: 0100755 gives 0755.
unsigned ModeOf(const std::string& path) { return StatOf(path).st_mode & 07777; }

}  // namespace talmero::testing
