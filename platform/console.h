// The text screen: 80 x 25 cells of a CP437 byte and a colour each, plus the
// cursor. The console owns this model; programs write to it and read cells back
// from it (shadows, menus), never from the terminal. A backend, when there is
// one, is brought up to date lazily: when the program waits for a key, and at
// most about 30 times a second while it works.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace talmero {

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t fore = 7;  // 0 to 15
  std::uint8_t back = 0;  // 0 to 7
  bool operator==(const Cell&) const = default;
};

struct CursorState {
  int row = 1;          // 1 to 25
  int col = 1;          // 1 to 80
  bool visible = true;
  int first_line = 6;   // scan lines of the 8-line cell: 7..7 thin, 6..7 underline, 0..7 block
  int last_line = 7;
  bool operator==(const CursorState&) const = default;
};

struct ScreenImage {
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;
  std::array<Cell, kRows * kCols> cells{};
  CursorState cursor;
  const Cell& at(int row, int col) const { return cells[(row - 1) * kCols + (col - 1)]; }
  Cell& at(int row, int col) { return cells[(row - 1) * kCols + (col - 1)]; }
};

// Where the screen model is shown. The terminal backend implements it; the
// test machine has none.
class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  // Shows the image. Called only when something changed since the last call,
  // or when the backend asked to be redrawn (force).
  virtual void Present(const ScreenImage& image) = 0;
  // Gives the terminal back to the user (normal mode, cursor shown, colours
  // reset). Idempotent.
  virtual void Restore() = 0;
  // After Restore: puts the cursor at the start of a fresh line below the
  // last screen, so that a report written next stands apart from it.
  virtual void StartBelow() {}
};

class Console {
 public:
  static constexpr int kRows = ScreenImage::kRows;
  static constexpr int kCols = ScreenImage::kCols;

  // The first frame goes out when the program first waits for a key (or a
  // tick after the start), complete, not with the first cell written.
  explicit Console(ConsoleBackend* backend = nullptr)
      : backend_(backend), last_present_(std::chrono::steady_clock::now()) {}
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Colour in force for the following writes; values are taken modulo the
  // number of colours (foreground 16, background 8).
  void SetColour(int fore, int back);
  int fore() const { return fore_; }
  int back() const { return back_; }

  // Moves the cursor; rows and columns outside the screen are clamped.
  void Locate(int row, int col);
  int row() const { return image_.cursor.row; }
  int col() const { return image_.cursor.col; }

  // Writes bytes at the cursor in the colour in force; the cursor advances and
  // wraps to the next row after column 80 (the wrap happens when the next
  // character comes, so a write that ends in column 80 of row 25 does not
  // scroll). Print leaves the cursor behind the text, PrintLine moves it to
  // column 1 of the next row, scrolling the screen up at the bottom.
  void Print(std::string_view bytes);
  void PrintLine(std::string_view bytes = {});
  // Locate and Print in one.
  void PrintAt(int row, int col, std::string_view bytes);

  // Fills the whole screen with blanks in the colour in force; cursor to 1,1.
  void Clear();

  std::uint8_t CharAt(int row, int col) const { return image_.at(Clamp(row, kRows), Clamp(col, kCols)).ch; }
  const Cell& CellAt(int row, int col) const { return image_.at(Clamp(row, kRows), Clamp(col, kCols)); }
  // count bytes read back from row, starting at col (stops at column 80).
  std::string TextAt(int row, int col, int count) const;

  void ShowCursor();
  void HideCursor();
  void SetCursorShape(int first_line, int last_line);
  const CursorState& cursor() const { return image_.cursor; }

  const ScreenImage& image() const { return image_; }

  // Brings the backend up to date now (before waiting for a key).
  void Flush();
  // Brings the backend up to date when the last update is 1/30 s old.
  void Tick();
  // Redraws everything on the next Flush (after the terminal was used for
  // something else, such as a graphics mode).
  void Invalidate() { dirty_ = true; }
  // Flushes and gives the terminal back.
  void Restore();
  // Restore, with the cursor on a fresh line below the last screen: for the
  // error report, which then reads as a whole.
  void RestoreForReport();

  // The screen as 25 lines of UTF-8 text, for test reports.
  std::string Dump() const;

 private:
  static int Clamp(int value, int limit) { return value < 1 ? 1 : (value > limit ? limit : value); }
  void PutByte(std::uint8_t byte);
  void NewLine();
  void Changed();

  ConsoleBackend* backend_;
  ScreenImage image_;
  int fore_ = 7;
  int back_ = 0;
  bool wrap_pending_ = false;
  bool dirty_ = true;
  std::chrono::steady_clock::time_point last_present_{};
};

}  // namespace talmero
