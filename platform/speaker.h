// The PC speaker: tones of a frequency for a number of clock ticks
// (1/18.2 second each), and the short beep.
#pragma once

namespace talmero {

class Speaker {
 public:
  virtual ~Speaker() = default;
  // A tone of hertz for ticks clock ticks. Returns at once: the tone never
  // holds up what the program does next (reading the next key).
  virtual void Tone(int hertz, double ticks) = 0;
  // The short beep of the terminal.
  virtual void Beep() = 0;
};

}  // namespace talmero
