#include "platform/mouse.h"

#include <algorithm>

namespace talmero {

void Mouse::Reset() {
  min_x_ = 0;
  max_x_ = 632;
  min_y_ = 0;
  max_y_ = 192;
  state_ = MouseState{320, 96, state_.buttons};
}

MouseState Mouse::Read() {
  Pump();
  return state_;
}

void Mouse::Confine(int top, int left, int bottom, int right) {
  min_x_ = std::min(left - 1, right - 1) * 8;
  max_x_ = std::max(left - 1, right - 1) * 8;
  min_y_ = std::min(top - 1, bottom - 1) * 8;
  max_y_ = std::max(top - 1, bottom - 1) * 8;
  Clamp();
}

void Mouse::Move(int columns, int rows) {
  present_ = true;
  state_.x += columns * 8;
  state_.y += rows * 8;
  Clamp();
}

void Mouse::SetButtons(int buttons) {
  present_ = true;
  state_.buttons = buttons & 3;
}

void Mouse::Clamp() {
  state_.x = std::clamp(state_.x, min_x_, max_x_);
  state_.y = std::clamp(state_.y, min_y_, max_y_);
}

}  // namespace talmero
