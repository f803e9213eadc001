#include "platform/mouse.h"

#include <algorithm>

namespace talmero {

void Mouse::Reset() {
  min_x_ = 0;
  max_x_ = 632;
  min_y_ = 0;
  max_y_ = 192;
  state_ = MouseState{320, 96, 0};
}

MouseState Mouse::Read() {
  Pump();
  if (!pending_.empty()) {
    Apply(pending_.front());
    pending_.pop_front();
  }
  return state_;
}

void Mouse::Confine(int top, int left, int bottom, int right) {
  min_x_ = std::min(left - 1, right - 1) * 8;
  max_x_ = std::max(left - 1, right - 1) * 8;
  min_y_ = std::min(top - 1, bottom - 1) * 8;
  max_y_ = std::max(top - 1, bottom - 1) * 8;
  Clamp();
}

void Mouse::Move(int columns, int rows) { Queue({columns, rows, -1}); }

void Mouse::SetButtons(int buttons) { Queue({0, 0, buttons & 3}); }

void Mouse::Queue(const Report& report) {
  present_ = true;
  if (pending_.size() >= kMaxPending) {
    Apply(pending_.front());
    pending_.pop_front();
  }
  pending_.push_back(report);
}

void Mouse::Apply(const Report& report) {
  if (report.buttons >= 0) {
    state_.buttons = report.buttons;
    return;
  }
  state_.x += report.columns * 8;
  state_.y += report.rows * 8;
  Clamp();
}

void Mouse::Clamp() {
  state_.x = std::clamp(state_.x, min_x_, max_x_);
  state_.y = std::clamp(state_.y, min_y_, max_y_);
}

void PointerTracker::Report(int column, int row, int pressed, int released) {
  if (known_ && (column != column_ || row != row_)) mouse_.Move(column - column_, row - row_);
  known_ = true;
  column_ = column;
  row_ = row;
  if ((pressed & ~buttons_ & 3) != 0) {
    buttons_ |= pressed & 3;
    mouse_.SetButtons(buttons_);
  }
  if ((released & buttons_) != 0) {
    buttons_ &= ~released;
    mouse_.SetButtons(buttons_);
  }
}

}  // namespace talmero
