/*
 * Builds the machine a program runs on out of terminal-backed devices and host files, then hands
 * it over as one bundle of references. Settings, working directory and terminal come first, since
 * the other parts are built from them. The program finishes either by returning a status or
 * through the process object, and both ways restore the console first.
 */
#include "platform/real_machine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/host.h"
#include "platform/posix_files.h"
#include "platform/printable.h"
#include "platform/standard_streams.h"
#include "platform/terminal.h"

namespace talmero {

namespace {

class ExecProcess : public Process {
 public:
  ExecProcess(Console& console, Terminal& terminal) : console_(console), terminal_(terminal) {}

  [[noreturn]] void Replace(const std::string& program, const std::string& directory) override {
    // The screen stays up for the program that follows, without a flash of
    // the shell's screen between the two.
    terminal_.HandOver();
    console_.Restore();
    // Comes before execv, so a relative program path is looked up from directory.
    if (::chdir(directory.c_str()) != 0) throw SystemError("change to the directory", directory, errno);
    // With no slash, npos + 1 wraps to 0 and the whole name is kept; "/opt/bin/draw" gives "draw".
    const std::string base = program.substr(program.find_last_of('/') + 1);
    std::vector<char*> argv = {const_cast<char*>(base.c_str()), nullptr};
    ::execv(program.c_str(), argv.data());
    // Reached only when execv fails, as on success it does not return.
    throw SystemError("start the program", program, errno);
  }

  [[noreturn]] void Exit(int status) override {
    console_.Restore();
    // std::exit does not unwind the stack, so destructors of RunOnTerminal's locals do not run.
    std::exit(status);
  }

 private:
  Console& console_;
  Terminal& terminal_;
};

}  // namespace

int RunOnTerminal(const std::string& name, int (*program)(Machine&), DisplayMaker make_display) {
  // Declared ahead of the devices that refer to it, so it is destroyed after them.
  std::unique_ptr<Terminal> terminal;
  PlatformSettings settings;
  std::string current;
  try {
    settings = ReadPlatformSettings();
    current = HostWorkingDirectory();
    terminal = std::make_unique<Terminal>();
  } catch (const std::exception& error) {
    // A setting's value is shown as text, whatever bytes it holds.
    StandardError() << name << ": cannot " << Printable(error.what()) << "\n";
    return 2;
  }
  Console console(terminal.get());
  Keyboard keyboard(*terminal, console);
  Mouse& mouse = terminal->mouse();
  TerminalSpeaker speaker(*terminal);
  PosixFileSystem files(current, settings.drive_root);
  ExecProcess process(console, *terminal);
  SystemClock clock;
  const std::unique_ptr<Display> display = make_display(*terminal, console, files, settings);
  struct : ErrorReport {
    std::ostream& stream() override { return StandardError(); }
  } errors;
  Machine machine{console, keyboard, mouse, speaker, files, process, *display, errors, settings, clock};
  const int status = program(machine);
  console.Restore();
  return status;
}

int RunOnRealMachine(const std::string& name, int (*program)(Machine&)) {
  // The lambda captures nothing, which lets it convert to the plain function pointer DisplayMaker.
  return RunOnTerminal(name, program, [](Terminal&, Console&, FileSystem&, const PlatformSettings&) -> std::unique_ptr<Display> {
    return std::make_unique<TextOnlyDisplay>();
  });
}

}  // namespace talmero
