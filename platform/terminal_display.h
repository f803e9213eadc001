// The graphics display of a terminal: every mode's framebuffer shown through
// chafa, as sixel, kitty or iTerm2 graphics where the terminal has them and as
// Unicode symbol art in colour otherwise, scaled to the terminal's size with
// the 4:3 shape of a PC screen.
#pragma once

#include <map>
#include <string>

#include "platform/console.h"
#include "platform/display.h"
#include "platform/terminal.h"

namespace talmero {

enum class GraphicsKind { kNone, kSixel, kKitty, kIterm, kSymbols };

// What TALMERO_GRAPHICS asks for on this terminal: "none", "sixel", "kitty",
// "iterm" or "symbols" as said; "auto" (and anything else) looks at the
// environment: kitty graphics in kitty, WezTerm and Ghostty, iTerm2 graphics
// in iTerm2, sixel in terminals known for it (foot, mlterm, contour, and a
// TERM naming sixel), symbols elsewhere and inside tmux or screen. A terminal
// without colour has no graphics.
GraphicsKind ChooseGraphics(const std::string& setting, bool colour_terminal,
                            const std::map<std::string, std::string>& environment);

class TerminalDisplay : public GraphicsDisplay {
 public:
  TerminalDisplay(Terminal& terminal, Console& console, GraphicsKind kind, std::string chart_dir);
  ~TerminalDisplay() override;

 protected:
  bool CanShow(const DisplayMode& mode) const override;
  void EnterGraphics() override;
  void LeaveGraphics() override;
  void Show(const Framebuffer& frame) override;

 private:
  Terminal& terminal_;
  Console& console_;
  GraphicsKind kind_;
  bool shown_ = false;
};

// The bytes that show a frame on a terminal of cols x rows cells of
// cell_width x cell_height pixels (symbols: lines positioned one by one).
// Exposed for tests.
std::string RenderForTerminal(const Framebuffer& frame, GraphicsKind kind, int cols, int rows, int cell_width,
                              int cell_height, int colours);

}  // namespace talmero
