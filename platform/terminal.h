// The terminal the programs run in, through ncursesw: it shows the console's
// cells (CP437 drawn as Unicode, 16 foreground and 8 background colours, or
// reverse video and bold without colour; the cursor and its shape) as the
// window's size allows (see window_layout.h), delivers key presses as PC key
// codes, feeds the mouse driver from the terminal's pointer reports (xterm
// mouse tracking of every movement, on while the terminal is ours), rings the
// bell and gives the terminal back on every way out: normal end, error
// report, every signal that ends the process, an unhandled exception, and a
// stop (Ctrl-Z), after which it takes the terminal again and draws the whole
// screen.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/speaker.h"
#include "platform/window_layout.h"

namespace talmero {

class Terminal : public ConsoleBackend, public KeySource {
 public:
  // Takes over the terminal on standard input and output. Throws
  // PlatformError when there is none.
  Terminal();
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void Present(const ScreenImage& image) override;
  // Gives the terminal back; unless it is being handed over, the alternate
  // screen is left too and the shell's screen comes back.
  void Restore() override;
  // The next program of the session takes the terminal over (the process
  // replaces itself): Restore leaves the alternate screen and the last
  // frame up for it. When the hand-over fails, the error report's
  // StartBelow (or the end of this terminal) leaves the screen after all.
  void HandOver();
  // Off the alternate screen that a hand-over kept, when it did not happen.
  // Idempotent.
  void LeaveScreen();
  void StartBelow() override;
  // Pointer reports in the input go to the mouse, never out as keys.
  std::optional<KeyPress> Next(bool wait) override;
  void Bell();

  // Graphics on the terminal. BeginGraphics clears the screen and hides the
  // cursor; until EndGraphics the console's images are only remembered, and
  // WriteRaw puts a picture's bytes on the terminal. EndGraphics has the
  // next Present redraw every cell (the caller invalidates the console).
  // The terminal's own modes are not touched, so text mode comes back
  // exactly as it was.
  void BeginGraphics();
  void WriteRaw(std::string_view bytes);
  void EndGraphics();
  bool in_graphics() const { return graphics_; }
  // Called when the terminal changes size while a picture is up.
  void OnGraphicsResize(std::function<void()> handler) { graphics_resize_ = std::move(handler); }
  int rows() const;
  int cols() const;
  // Pixels of one character cell, when the terminal tells; 0 when not.
  int cell_width() const;
  int cell_height() const;
  bool has_colour() const;
  int colours() const;
  // Whether the screens go out without colour (in reverse video and bold):
  // a terminal of fewer than 8 colours, or NO_COLOR set.
  bool colourless() const { return mono_; }
  // Where the last frame shown stands in the window (centred, or with a row
  // left out in a window of 24 rows), and the console row and column under
  // a window row and column (from 1, as pointer reports give them).
  const WindowLayout& layout() const { return layout_; }
  int ConsoleRow(int window_row) const { return layout_.ConsoleRow(window_row); }
  int ConsoleCol(int window_col) const { return layout_.ConsoleCol(window_col); }
  // The mouse driver that this terminal's pointer reports move. A read of it
  // that finds no report queued takes the next item of the input when one is
  // waiting: a pointer report for the mouse, a key kept for the keyboard.
  Mouse& mouse() { return mouse_; }

 private:
  class TerminalMouse : public Mouse {
   public:
    explicit TerminalMouse(Terminal& terminal) : terminal_(terminal) {}

   protected:
    void Pump() override { terminal_.PumpInput(); }

   private:
    Terminal& terminal_;
  };

  int PairFor(int fore, int back);
  // The cursor address of the last row, for a signal handler's use.
  void SetBottomRow();
  // Asks a window smaller than the screen to grow, and waits a moment.
  void AskToGrow();
  bool TooSmall() const;
  // After a stop and continue: the whole screen is drawn again.
  void TakeBackAfterStop();
  void RedrawAll();
  void DrawSizeNotice();
  void Resized();
  void TakeMouseReport();
  void PumpInput();
  // One input item of wget_wch as a PC key, or nothing for keys the PC
  // keyboard of these programs does not have.
  std::optional<KeyPress> Translate(int kind, unsigned key) const;

  TerminalMouse mouse_{*this};
  PointerTracker pointer_{mouse_};
  std::deque<KeyPress> keys_;  // met while the mouse read the input
  bool mouse_tracking_ = false;

  bool active_ = false;
  bool alternate_ = false;     // on the alternate screen since the start
  bool handing_over_ = false;
  std::string enter_screen_;   // the terminal's sequences for the alternate screen
  std::string leave_screen_;
  bool screen_held_ = false;   // given back, the alternate screen kept for the next program
  bool full_colour_ = false;
  bool mono_ = false;
  WindowLayout layout_{};
  std::array<std::uint8_t, ScreenImage::kRows * ScreenImage::kCols> shown_mono_{};
  bool have_image_ = false;
  bool force_redraw_ = true;
  bool notice_up_ = false;
  ScreenImage shown_{};
  ScreenImage last_{};
  int shown_shape_ = -1;
  std::array<bool, 256> pair_ready_{};
  bool graphics_ = false;
  std::function<void()> graphics_resize_;
  // Polls in a row that found nothing, with the screen unchanged; from
  // kPollsBeforeSleep on, a poll waits for input.
  static constexpr int kPollsBeforeSleep = 2;
  int empty_polls_ = 0;
};

// Tones that follow one another closely are one run, and a run sounds once:
// a paste of keys that a field refuses rings the bell once, not once a key.
// A run ends when no tone came for kQuiet seconds.
class ToneRun {
 public:
  static constexpr double kQuiet = 0.25;
  // A tone at now (seconds, any steady clock): whether it starts a run.
  bool Starts(double now);

 private:
  double last_ = -1;
};

// The speaker of a terminal: the bell, once for a run of tones. A tone
// returns at once, never holding up the next key: the terminal's bell has
// no pitch or length to wait for.
class TerminalSpeaker : public Speaker {
 public:
  explicit TerminalSpeaker(Terminal& terminal) : terminal_(terminal) {}
  void Tone(int hertz, double ticks) override;
  void Beep() override;

 private:
  Terminal& terminal_;
  ToneRun run_;
};

}  // namespace talmero
