#include "platform/real_machine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/host.h"
#include "platform/posix_files.h"
#include "platform/printable.h"
#include "platform/terminal.h"
#include "platform/terminal_display.h"

namespace talmero {

namespace {

// The environment variables that tell what the terminal can show, and
// how pictures are to get past a multiplexer (TALMERO_PASSTHROUGH).
std::map<std::string, std::string> TerminalEnvironment() {
  std::map<std::string, std::string> environment;
  for (const char* name :
       {"TERM", "TERM_PROGRAM", "COLORTERM", "TMUX", "STY", "KITTY_WINDOW_ID", "TALMERO_PASSTHROUGH"})
    if (const char* value = std::getenv(name); value != nullptr) environment[name] = value;
  return environment;
}

class ExecProcess : public Process {
 public:
  explicit ExecProcess(Console& console) : console_(console) {}

  [[noreturn]] void Replace(const std::string& program, const std::string& directory) override {
    console_.Restore();
    if (::chdir(directory.c_str()) != 0) throw SystemError("change to the directory", directory, errno);
    const std::string base = program.substr(program.find_last_of('/') + 1);
    std::vector<char*> argv = {const_cast<char*>(base.c_str()), nullptr};
    ::execv(program.c_str(), argv.data());
    throw SystemError("start the program", program, errno);
  }

  [[noreturn]] void Exit(int status) override {
    console_.Restore();
    std::exit(status);
  }

 private:
  Console& console_;
};

}  // namespace

int RunOnRealMachine(const std::string& name, int (*program)(Machine&)) {
  std::unique_ptr<Terminal> terminal;
  PlatformSettings settings;
  std::string current;
  try {
    settings = ReadPlatformSettings();
    current = HostWorkingDirectory();
    terminal = std::make_unique<Terminal>();
  } catch (const std::exception& error) {
    // A setting's value is shown as text, whatever bytes it holds.
    std::cerr << name << ": cannot " << Printable(error.what()) << "\n";
    return 2;
  }
  Console console(terminal.get());
  Keyboard keyboard(*terminal, console);
  Mouse& mouse = terminal->mouse();
  TerminalSpeaker speaker(*terminal);
  PosixFileSystem files(current, settings.drive_root);
  ExecProcess process(console);
  const std::map<std::string, std::string> environment = TerminalEnvironment();
  TerminalDisplay display(*terminal, console, ChooseGraphics(settings.graphics, terminal->has_colour(), environment),
                          settings.chart_dir, environment);
  SystemClock clock;
  Machine machine{console, keyboard, mouse, speaker, files, process, display, std::cerr, settings, clock};
  const int status = program(machine);
  console.Restore();
  return status;
}

}  // namespace talmero
