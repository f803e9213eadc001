#include "common/highlight_menu.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "common/amount.h"

namespace talmero {

namespace {

// One key as the menu sees it: a character, or the scan code of an extended
// key (which this keyboard always announces with code 0).
struct MenuKey {
  bool extended = false;
  int code = 0;
};

// The value of the leading decimal digits of a text, 0 when there are none.
int LeadingValue(std::string_view text) {
  int value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9' || value > 9999) break;
    value = value * 10 + (ch - '0');
  }
  return value;
}

// The number an item line ends with (blanks ignored).
int NumberIn(std::string_view last_two) { return static_cast<int>(std::lround(NumericValue(last_two))); }

class Menu {
 public:
  Menu(Context& context, const MenuLayout& layout)
      : context_(context), screen_(context.screen), mouse_(context.machine.mouse), m_(layout) {
    // The bar is drawn in reverse colours; a foreground above 8 cannot be
    // a background colour as it is, so then the bar is black on it.
    bar_fore_ = m_.fore > 8 ? 0 : m_.back;
    bar_back_ = m_.fore;
  }

  void Run() {
    screen_.HideCursor();
    SetColumn(1);
    row_ = m_.top1;
    Mark();
    n_ = m_.lowest;
    for (;;) {
      if (typed_ == 2) ClearDigits();
      ParkPointer();
      std::optional<MenuKey> key;
      MouseState pointer;
      for (;;) {
        // A key ends the wait before the mouse is read: a report that came
        // with it waits for the next pass instead of being parked away.
        key = PollKey();
        if (key) break;
        pointer = MouseRead(mouse_);
        if (pointer.row() != row_ || pointer.left() || pointer.right()) break;
        if (mouse_side_ == 1 && pointer.col() > left_ + m_.width - 1) break;
        if (mouse_side_ == 2 && pointer.col() < left_ - 1) break;
      }
      if (!key && pointer.left()) return Confirm();
      if (!key && pointer.right()) {
        MouseReset(mouse_);
        key = MenuKey{false, code::kAbandon};
      }
      if (!key) {
        // The pointer moved: bring it back to the bar and turn the movement
        // into the key it stands for.
        ParkPointer();
        if (pointer.row() > row_)
          key = MenuKey{true, scan::kDown};
        else if (pointer.row() < row_)
          key = MenuKey{true, scan::kUp};
        else if (TwoColumns())
          key = MenuKey{true, mouse_side_ == 1 ? scan::kRight : scan::kLeft};
        else
          continue;
      }
      screen_.SetColour(m_.fore, m_.back);
      if (!key->extended) {
        if (key->code == code::kAbandon) return Leave("~");
        if (key->code == '!') return Leave("!");
        if (key->code == code::kReturn) return Confirm();
        Typed(static_cast<char>(key->code));
        continue;
      }
      switch (key->code) {
        case scan::kDown: Down(); break;
        case scan::kUp: Up(); break;
        case scan::kLeft: Left(); break;
        case scan::kRight: Right(); break;
        case scan::kHome: Home(); break;
        case scan::kEnd: End(); break;
        case scan::kPgUp: PageUp(); break;
        case scan::kPgDn: PageDown(); break;
        default: break;  // extended keys the menu does not use
      }
    }
  }

 private:
  bool TwoColumns() const { return m_.left1 != m_.left2; }
  int Top() const { return column_ == 1 ? m_.top1 : m_.top2; }
  int Bottom() const { return column_ == 1 ? m_.bottom1 : m_.bottom2; }
  int LastColumn() const { return left_ + m_.width - 1; }

  void SetColumn(int column) {
    column_ = column;
    left_ = column == 1 ? m_.left1 : m_.left2;
  }

  std::optional<MenuKey> PollKey() {
    const std::optional<int> first = context_.keys.PollCode();
    if (!first) return std::nullopt;
    if (*first == 0) return MenuKey{true, context_.keys.ReadCode()};
    return MenuKey{false, *first};
  }

  // The highlighted line rewritten in the normal colours.
  void Unmark() {
    screen_.SetColour(m_.fore, m_.back);
    screen_.PrintAt(row_, left_, line_);
  }

  // The line at the bar's row read from the screen and written in bar
  // colours; the cursor is left just after it.
  void Mark() {
    line_ = screen_.TextAt(row_, left_, m_.width);
    screen_.SetColour(bar_fore_, bar_back_);
    screen_.PrintAt(row_, left_, line_);
  }

  int MarkedNumber() const { return NumberIn(std::string_view(line_).substr(line_.size() - std::min<std::size_t>(2, line_.size()))); }

  bool ItemRow(int row) const { return screen_.CharAt(row, LastColumn()) != ' '; }

  // Over rows that hold no item, within the screen.
  void StepDown() {
    while (!ItemRow(row_) && row_ < Console::kRows) ++row_;
  }
  void StepUp() {
    while (!ItemRow(row_) && row_ > 1) --row_;
  }

  void ClearDigits() {
    typed_ = 0;
    first_digit_.clear();
  }

  void Confirm() {
    ClearDigits();
    MouseReset(mouse_);
    Leave(line_.substr(line_.size() - std::min<std::size_t>(2, line_.size())));
  }

  void Leave(const std::string& choice) {
    context_.MenuChoice = choice;
    screen_.SetColour(m_.fore, m_.back);
  }

  void Down() {
    if (n_ >= m_.highest) return;
    SetColumn(n_ > m_.last1 ? 2 : 1);
    Unmark();
    ++row_;
    if (n_ >= m_.last1) {
      SetColumn(2);
      mouse_side_ = 2;
      if (n_ == m_.last1) row_ = m_.top2;
    }
    StepDown();
    Mark();
    n_ = MarkedNumber();
  }

  void Up() {
    SetColumn(n_ > m_.last1 ? 2 : 1);
    if (n_ == m_.lowest) return;
    Unmark();
    if (n_ == m_.last1 + 1 && column_ == 2) {
      SetColumn(1);
      mouse_side_ = 1;
      row_ = m_.bottom1;
      StepDown();
      Mark();
      n_ = m_.last1;
      return;
    }
    --row_;
    StepUp();
    Mark();
    n_ = MarkedNumber();
  }

  // Across to the item on the same row of the other column.
  void Across(int column) {
    mouse_side_ = column;
    if (!TwoColumns()) return;
    Unmark();
    SetColumn(column);
    StepDown();
    Mark();
    n_ = MarkedNumber();
  }
  void Left() { Across(1); }
  void Right() { Across(2); }

  void Home() {
    Unmark();
    SetColumn(1);
    row_ = m_.top1;
    Mark();
    n_ = m_.lowest;
    ClearDigits();
  }

  void End() {
    Unmark();
    SetColumn(2);
    row_ = m_.bottom2;
    Mark();
    n_ = m_.highest;
  }

  void PageUp() {
    Unmark();
    row_ = Top();
    Mark();
    n_ = MarkedNumber();
    ClearDigits();
  }

  void PageDown() {
    Unmark();
    row_ = Bottom();
    Mark();
    n_ = column_ == 1 ? m_.last1 : m_.highest;
  }

  // A typed character: the first or second digit of a number, which moves
  // the bar to that item.
  void Typed(char ch) {
    const int value = LeadingValue(std::string_view(&ch, 1));
    if (typed_ == 0 && (ch == '0' || value < m_.lowest || value > m_.highest)) return;
    std::string number(1, ch);
    if (m_.digits >= 10) {
      if (typed_ == 1) {
        // Any character may follow the first digit; a non-digit ends the
        // number there.
        if (value > m_.highest) return;
        typed_ = 2;
        number = first_digit_ + ch;
      } else {
        if (value <= 0 || value > m_.highest) return;
        typed_ = 1;
        first_digit_ = number;
      }
    }
    MoveTo(LeadingValue(number));
  }

  void MoveTo(int value) {
    Unmark();
    if (value > m_.highest) {
      SetColumn(2);
      row_ = m_.bottom2;
    } else if (value == m_.last1) {
      SetColumn(1);
      row_ = m_.bottom1;
    } else if (value == m_.highest) {
      SetColumn(2);
      row_ = m_.bottom2;
    } else {
      SetColumn(1);
      row_ = m_.top1;
      for (;;) {
        if (NumberIn(screen_.TextAt(row_, left_ + m_.width - 2, 2)) == value) break;
        if (row_ >= Bottom()) break;  // no such item on the screen
        ++row_;
        if (column_ == 1 && NumberIn(screen_.TextAt(row_, left_ + m_.width - 2, 2)) == m_.last1) {
          SetColumn(2);
          row_ = m_.top2;
        }
      }
    }
    Mark();
    n_ = MarkedNumber();
  }

  // The pointer is put on the bar's row and held in a rectangle around the
  // menu, so that every movement is seen as one step away from the bar.
  void ParkPointer() {
    if (!TwoColumns()) {
      MouseConfine(mouse_, row_, m_.left1, row_, m_.left1);
      MouseConfine(mouse_, m_.top1, m_.left1, m_.bottom1, m_.left2 + m_.width - 1);
    } else if (mouse_side_ == 1) {
      // The pointer comes to rest on the last column of the bar.
      MouseConfine(mouse_, row_, m_.left1, row_, m_.left1);
      MouseConfine(mouse_, m_.top1 - 1, m_.left1 + m_.width - 1, m_.bottom1 + 1, m_.left2);
    } else {
      MouseConfine(mouse_, row_, m_.left2, row_, m_.left2);
      MouseConfine(mouse_, m_.top1 - 1, m_.left1, std::max(m_.bottom1, m_.bottom2) + 1, m_.left2);
    }
  }

  Context& context_;
  Console& screen_;
  Mouse& mouse_;
  const MenuLayout& m_;
  int bar_fore_ = 0;
  int bar_back_ = 0;
  int column_ = 1;
  int left_ = 1;  // left screen column of the current column
  int row_ = 1;   // the bar's row (the cursor's)
  int n_ = 1;     // the number of the highlighted item
  std::string line_;  // the highlighted line as read from the screen
  int typed_ = 0;     // keys in the digit buffer: 0, 1 or 2
  std::string first_digit_;
  int mouse_side_ = 1;
};

}  // namespace

void HighlightMenu(Context& context, const MenuLayout& layout) { Menu(context, layout).Run(); }

}  // namespace talmero
