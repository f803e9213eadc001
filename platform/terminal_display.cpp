#include "platform/terminal_display.h"

#include "platform/drawing_module.h"

namespace talmero {

TerminalDisplay::TerminalDisplay(Terminal& terminal, Console& console, const TerminalCapabilities& capabilities)
    : terminal_(terminal), console_(console), picture_(capabilities) {
  // A terminal resized while a chart is up gets the chart again at its new
  // size.
  terminal_.OnGraphicsResize([this] {
    if (shown_) Show(frame());
  });
}

TerminalDisplay::~TerminalDisplay() { terminal_.OnGraphicsResize(nullptr); }

bool TerminalDisplay::CanShow(const DisplayMode& mode) const {
  // The drawing module is loaded here, when the first chart is asked for;
  // without it the terminal shows no graphics, as one that has none.
  return picture_.capabilities().kind != GraphicsKind::kNone && mode.number != 0 && DrawingModule() != nullptr;
}

void TerminalDisplay::EnterGraphics() {
  console_.Flush();
  terminal_.BeginGraphics();
  shown_ = false;
}

void TerminalDisplay::LeaveGraphics() {
  terminal_.WriteRaw(picture_.Clear());
  terminal_.EndGraphics();
  shown_ = false;
  console_.Invalidate();
  console_.Flush();
}

void TerminalDisplay::Show(const Framebuffer& frame) {
  if (!terminal_.in_graphics() || frame.pixels.empty()) return;
  const WindowGeometry window{terminal_.cols(), terminal_.rows(), terminal_.cell_width(), terminal_.cell_height()};
  // Where no chart files are written, symbol art says how to get them.
  terminal_.WriteRaw(picture_.Encode(frame, window, chart_directory().empty()));
  shown_ = true;
}

}  // namespace talmero
