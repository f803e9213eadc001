// The parts of the charts program's frame that stand apart from its menus:
// the graphics mode probe, the wait that ends a chart, the texts of titles
// and totals.
#include "common/screen_kit.h"
#include "plotter/plotter_context.h"

namespace talmero {

int FindGraphicsMode(Plotter& p) {
  int m = 13;
  while (m > 0 && !p.c.machine.display.SetMode(m)) --m;
  if (m == 0) {
    p.c.machine.display.SetMode(0);
    p.c.screen.Print("Graphics display necessary");
    p.c.screen.Flush();
    p.c.machine.process.Exit(1);
  }
  if (m == 13 || m == 12) return 12;
  if (m == 7 || m == 2) return 2;
  return m;
}

void WaitForDismiss(Plotter& p) {
  p.c.machine.display.Present();
  if (p.watcher) p.watcher(p.chart.drawing());
  for (;;) {
    if (const std::optional<int> code = p.c.keys.PollCode()) {
      // An extended key is one key of two codes: its second goes too, so
      // that it does not reach the menu that follows.
      if (*code == 0) p.c.keys.PollCode();
      return;
    }
    if (p.c.machine.mouse.Read().right()) {
      // The button counts as up from now on, so that the menu that follows
      // does not take the same click as its own.
      p.c.machine.mouse.Reset();
      return;
    }
  }
}

std::string MainTitle(const std::string& text) {
  std::string title = text.substr(0, 70);
  title.resize(70, ' ');
  return title;
}

std::string TotalLabel(float amount) { return "Total = \x9c" + AmountText(amount); }

}  // namespace talmero
