// The mouse driver. A terminal reports where its pointer moves but cannot be
// made to move it, so the driver keeps a pointer of its own in driver units
// (8 per text cell): terminal pointer movements move it by the same number of
// cells, Confine clamps it, and a one-cell rectangle parks it. Without a
// pointing device nothing ever feeds it: the pointer stays put and no button
// is down.
//
// What the device reports waits in a queue until the program reads the
// driver, and each Read takes in only the oldest report. A program that polls
// the driver therefore sees every movement and every press and release, in
// the order they happened, even when several arrive between two polls; and a
// movement that arrives while the program parks the pointer still counts.
#pragma once

#include <cstddef>
#include <deque>

namespace talmero {

struct MouseState {
  int x = 0;        // driver units, column = x / 8 + 1
  int y = 0;        // driver units, row = y / 8 + 1
  int buttons = 0;  // bit 0 left, bit 1 right
  int row() const { return (y + 4) / 8 + 1; }
  int col() const { return (x + 4) / 8 + 1; }
  bool left() const { return (buttons & 1) != 0; }
  bool right() const { return (buttons & 2) != 0; }
};

class Mouse {
 public:
  Mouse() = default;
  virtual ~Mouse() = default;
  Mouse(const Mouse&) = delete;
  Mouse& operator=(const Mouse&) = delete;

  // Driver function 0: pointer hidden, back to its default place (the middle
  // of the screen), confinement lifted, buttons released: a button that is
  // still held counts as up until it is pressed again. Reports not yet read
  // stay queued.
  virtual void Reset();
  // Driver function 3: takes in the oldest queued report, if any, and answers
  // where the pointer is and which buttons are down.
  virtual MouseState Read();
  // Driver functions 7 and 8, in text cells: x from (left - 1) * 8 to
  // (right - 1) * 8, y from (top - 1) * 8 to (bottom - 1) * 8. The pointer is
  // moved into the rectangle at once; queued movements apply inside it.
  virtual void Confine(int top, int left, int bottom, int right);

  // Fed by the device, one report each: the pointer moved by this many cells;
  // the buttons now down (bit 0 left, bit 1 right).
  void Move(int columns, int rows);
  void SetButtons(int buttons);
  // Whether any device ever fed this driver.
  bool present() const { return present_; }
  // Reports not yet read.
  std::size_t pending() const { return pending_.size(); }

  // At most this many reports wait; beyond it the oldest is taken in at once
  // (a program that never reads the mouse keeps a bounded queue).
  static constexpr std::size_t kMaxPending = 256;

 protected:
  // Called by Read before it answers, so that a device can deliver what it
  // has (the terminal reads its pending reports here).
  virtual void Pump() {}

 private:
  struct Report {
    int columns = 0;
    int rows = 0;
    int buttons = -1;  // -1: a movement
  };
  void Queue(const Report& report);
  void Apply(const Report& report);
  void Clamp();

  MouseState state_{320, 96, 0};
  int min_x_ = 0, max_x_ = 632, min_y_ = 0, max_y_ = 192;
  bool present_ = false;
  std::deque<Report> pending_;
};

// Turns a terminal's pointer reports (absolute cells, presses and releases)
// into the driver's feed: each report moves the driver's pointer by the
// cells the terminal's pointer moved since the report before (the first
// report only gives the place to start from), and a press or release changes
// the buttons down.
class PointerTracker {
 public:
  explicit PointerTracker(Mouse& mouse) : mouse_(mouse) {}
  // The terminal's pointer is at column, row; pressed and released name the
  // buttons that went down and came up with this report (bit 0 left, bit 1
  // right).
  void Report(int column, int row, int pressed, int released);

 private:
  Mouse& mouse_;
  bool known_ = false;
  int column_ = 0, row_ = 0;
  int buttons_ = 0;
};

// The mouse component's operations under the names the programs use.
inline void MouseReset(Mouse& mouse) { mouse.Reset(); }
inline MouseState MouseRead(Mouse& mouse) { return mouse.Read(); }
inline void MouseConfine(Mouse& mouse, int top, int left, int bottom, int right) {
  mouse.Confine(top, left, bottom, right);
}

}  // namespace talmero
