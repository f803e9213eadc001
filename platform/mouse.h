// The mouse driver. A terminal reports where its pointer moves but cannot be
// made to move it, so the driver keeps a pointer of its own in driver units
// (8 per text cell): terminal pointer movements move it by the same number of
// cells, Confine clamps it, and a one-cell rectangle parks it. Without a
// pointing device nothing ever feeds it: the pointer stays put and no button
// is down.
#pragma once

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
  virtual ~Mouse() = default;
  // Driver function 0: pointer hidden, back to its default place (the middle
  // of the screen), confinement lifted, buttons released.
  virtual void Reset();
  // Driver function 3: where the pointer is and which buttons are down.
  virtual MouseState Read();
  // Driver functions 7 and 8, in text cells: x from (left - 1) * 8 to
  // (right - 1) * 8, y from (top - 1) * 8 to (bottom - 1) * 8. The pointer is
  // moved into the rectangle.
  virtual void Confine(int top, int left, int bottom, int right);

  // Fed by the device: the pointer moved by this many cells; the buttons now
  // down.
  void Move(int columns, int rows);
  void SetButtons(int buttons);
  // Whether any device ever fed this driver.
  bool present() const { return present_; }

 protected:
  // Called by Read before it answers, so that a device can deliver what it
  // has (the terminal reads its pending reports here).
  virtual void Pump() {}

 private:
  void Clamp();
  MouseState state_{320, 96, 0};
  int min_x_ = 0, max_x_ = 632, min_y_ = 0, max_y_ = 192;
  bool present_ = false;
};

}  // namespace talmero
