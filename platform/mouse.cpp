/*
 * Queues pointer reports and applies one of them to the driver's state per Read. MoveTo and
 * SetButtons feed the queue; PointerTracker calls them for the first position and for later
 * changes.
 */
#include "platform/mouse.h"

namespace talmero {

namespace {

constexpr int kRows = 25, kCols = 80;

bool OnConsole(int row, int col) { return row >= 1 && row <= kRows && col >= 1 && col <= kCols; }

}  // namespace

void Mouse::Reset() {
  state_.buttons = 0;
  state_.pressed = 0;
  state_.moved = false;
}

MouseState Mouse::Read() {
  Pump();
  // Cleared on each read, so an empty queue does not repeat the last press or movement.
  state_.pressed = 0;
  state_.moved = false;
  if (!pending_.empty()) {
    Apply(pending_.front());
    pending_.pop_front();
  }
  return state_;
}

void Mouse::MoveTo(int row, int col) {
  if (!OnConsole(row, col)) row = col = 0;
  Queue({row, col, -1});
}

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
    // With 2 held and 3 reported, 3 & ~2 = 1: only the left button is newly pressed.
    state_.pressed = report.buttons & ~state_.buttons;
    state_.buttons = report.buttons;
    return;
  }
  state_.moved = report.row != state_.row || report.col != state_.col;
  state_.row = report.row;
  state_.col = report.col;
}

void PointerTracker::Report(int column, int row, int pressed, int released) {
  if (!OnConsole(row, column)) row = column = 0;
  if (!known_ || column != column_ || row != row_) mouse_.MoveTo(row, column);
  known_ = true;
  column_ = column;
  row_ = row;
  // Presses go before releases, so a click within one report queues both.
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
