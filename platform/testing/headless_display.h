// The display of the tests: graphics modes without a screen. It shows the
// modes it is told it has, remembers every mode asked for and a copy of every
// frame presented, and writes PNG files when given a chart directory, as
// every graphics display does.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/display.h"

namespace talmero::testing {

class HeadlessDisplay : public GraphicsDisplay {
 public:
  // Every mode of the table.
  HeadlessDisplay();
  explicit HeadlessDisplay(std::set<int> modes);

  // The graphics modes it can show from now on (mode 0 always).
  void SetModes(std::set<int> modes) { modes_ = std::move(modes); }

  // Every SetMode call, in order, whether it succeeded or not.
  const std::vector<int>& requested() const { return requested_; }
  // Every frame presented, in order.
  const std::vector<Framebuffer>& shown() const { return shown_; }
  // How often the text screen came back after a graphics mode.
  int text_returns() const { return text_returns_; }

  bool SetMode(int mode) override;

 protected:
  bool CanShow(const DisplayMode& mode) const override { return modes_.count(mode.number) != 0; }
  void LeaveGraphics() override { ++text_returns_; }
  void Show(const Framebuffer& frame) override;

 private:
  std::set<int> modes_;
  std::vector<int> requested_;
  std::vector<Framebuffer> shown_;
  int text_returns_ = 0;
};

}  // namespace talmero::testing
