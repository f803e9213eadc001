#include "platform/graphics_machine.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "platform/real_machine.h"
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

std::unique_ptr<Display> MakeTerminalDisplay(Terminal& terminal, Console& console, FileSystem& files,
                                             const PlatformSettings& settings) {
  // What the terminal can show is found once, here.
  auto display = std::make_unique<TerminalDisplay>(
      terminal, console, DetectCapabilities(settings.graphics, terminal.colours(), TerminalEnvironment()));
  display->SaveChartsIn(files, settings.chart_dir);
  return display;
}

}  // namespace

int RunOnGraphicsMachine(const std::string& name, int (*program)(Machine&)) {
  return RunOnTerminal(name, program, MakeTerminalDisplay);
}

}  // namespace talmero
