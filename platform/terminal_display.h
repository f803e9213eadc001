// The graphics display of a terminal: every mode's framebuffer shown as the
// terminal picture of it (terminal_picture.h), at the window's size, again
// when the window changes size while a chart is up.
#pragma once

#include "platform/console.h"
#include "platform/display.h"
#include "platform/terminal.h"
#include "platform/terminal_picture.h"

namespace talmero {

class TerminalDisplay : public GraphicsDisplay {
 public:
  // capabilities: what the terminal can show, found when the program
  // started.
  TerminalDisplay(Terminal& terminal, Console& console, const TerminalCapabilities& capabilities);
  ~TerminalDisplay() override;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

 protected:
  bool CanShow(const DisplayMode& mode) const override;
  void EnterGraphics() override;
  void LeaveGraphics() override;
  void Show(const Framebuffer& frame) override;

 private:
  Terminal& terminal_;
  Console& console_;
  TerminalPicture picture_;
  bool shown_ = false;
};

}  // namespace talmero
