// The mouse driver. The terminal reports where its pointer is, as a cell of
// the console, and which buttons go down and come up; the driver answers
// where the pointer is and what changed. A menu can therefore act where the
// pointer points: the item under it, the item clicked.
//
// What the device reports waits in a queue until the program reads the
// driver, and each Read takes in only the oldest report. A program that polls
// the driver therefore sees every movement and every press and release, in
// the order they happened, even when several arrive between two polls.
// Without a pointing device nothing ever feeds it: the pointer is over no
// cell and no button is down.
#pragma once

#include <cstddef>
#include <deque>

namespace talmero {

struct MouseState {
  // The console cell under the pointer, rows 1 to 25 and columns 1 to 80;
  // both 0 while the pointer is over no cell of the console (never reported,
  // or beside the console in a larger window).
  int row = 0;
  int col = 0;
  int buttons = 0;     // bit 0 left, bit 1 right: the buttons down
  int pressed = 0;     // the buttons that went down with the report this read took in
  bool moved = false;  // this read took in a movement of the pointer to another cell
  bool left() const { return (buttons & 1) != 0; }
  bool right() const { return (buttons & 2) != 0; }
  bool over_console() const { return row >= 1 && col >= 1; }
};

class Mouse {
 public:
  Mouse() = default;
  virtual ~Mouse() = default;
  Mouse(const Mouse&) = delete;
  Mouse& operator=(const Mouse&) = delete;

  // The buttons released: a button that is still held counts as up until it
  // is pressed again, so that what follows a click never takes the same
  // click. The pointer stays where it is; reports not yet read stay queued.
  virtual void Reset();
  // Takes in the oldest queued report, if any, and answers where the pointer
  // is, which buttons are down and what this report changed.
  virtual MouseState Read();

  // Fed by the device, one report each: the pointer is now over this console
  // cell (a cell outside the console's 25 rows and 80 columns is no cell);
  // the buttons now down (bit 0 left, bit 1 right).
  void MoveTo(int row, int col);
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
    int row = 0;
    int col = 0;
    int buttons = -1;  // -1: a movement
  };
  void Queue(const Report& report);
  void Apply(const Report& report);

  MouseState state_;
  bool present_ = false;
  std::deque<Report> pending_;
};

// Turns a terminal's pointer reports (the console cell under the pointer,
// presses and releases) into the driver's feed: a movement when the cell
// changed, and a change of the buttons down when a report pressed or
// released one.
class PointerTracker {
 public:
  explicit PointerTracker(Mouse& mouse) : mouse_(mouse) {}
  // The terminal's pointer is over console column, row (outside 1 to 80 and
  // 1 to 25: over no cell); pressed and released name the buttons that went
  // down and came up with this report (bit 0 left, bit 1 right).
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

}  // namespace talmero
