/*
 * Keeps what tests look at afterwards: SetMode notes each request before GraphicsDisplay handles
 * it, so refused modes are listed too, and Show stores a copy of each frame.
 */
#include "platform/testing/headless_display.h"

namespace talmero::testing {

namespace {
std::set<int> AllModes() {
  const std::vector<int> numbers = DisplayModeNumbers();
  return std::set<int>(numbers.begin(), numbers.end());
}
}  // namespace

HeadlessDisplay::HeadlessDisplay() : modes_(AllModes()) {}

HeadlessDisplay::HeadlessDisplay(std::set<int> modes) : modes_(std::move(modes)) {}

bool HeadlessDisplay::SetMode(int mode) {
  requested_.push_back(mode);
  return GraphicsDisplay::SetMode(mode);
}

void HeadlessDisplay::Show(const Framebuffer& frame) { shown_.push_back(frame); }

}  // namespace talmero::testing
