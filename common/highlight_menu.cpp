#include "common/highlight_menu.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "common/amount.h"
#include "platform/exact_maths.h"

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

// The nearest whole number (halves away from zero, as std::lround), 0 for
// one beyond any long.
int WholeNumber(double value) {
  const double rounded = RoundHalfAway(value);
  if (!(rounded > -9.2e18 && rounded < 9.2e18)) return 0;
  return static_cast<int>(static_cast<long>(rounded));
}

// The number an item line ends with (blanks ignored).
int NumberIn(std::string_view last_two) { return WholeNumber(NumericValue(last_two)); }

// The layout as the moves read it: both columns (the second the same as the
// first in a single-column menu), the last item of the first column and the
// highest item.
struct Geometry {
  explicit Geometry(const MenuLayout& layout)
      : left1(layout.first.left), left2(layout.second ? layout.second->left : layout.first.left),
        top1(layout.first.top), top2(layout.second ? layout.second->top : layout.first.top),
        bottom1(layout.first.bottom), bottom2(layout.second ? layout.second->bottom : layout.first.bottom),
        last1(layout.first.last), highest(layout.second ? layout.second->last : layout.first.last),
        lowest(layout.lowest), width(layout.width), two_digits(layout.two_digit_numbers), fore(layout.fore),
        back(layout.back) {}
  int left1, left2, top1, top2, bottom1, bottom2, last1, highest, lowest, width;
  bool two_digits;
  int fore, back;
};

class Menu {
 public:
  Menu(Context& context, const MenuLayout& layout)
      : context_(context), screen_(context.screen), mouse_(context.machine.mouse), m_(layout) {
    // The bar is drawn in reverse colours; a foreground above 8 cannot be
    // a background colour as it is, so then the bar is black on it.
    bar_fore_ = m_.fore > 8 ? 0 : m_.back;
    bar_back_ = m_.fore;
  }

  MenuChoice Run() {
    screen_.HideCursor();
    SetColumn(1);
    row_ = m_.top1;
    Mark();
    n_ = m_.lowest;
    for (;;) {
      if (typed_ == 2) ClearDigits();
      std::optional<MenuKey> key;
      MouseState pointer;
      for (;;) {
        // A key ends the wait before the mouse is read: a report that came
        // with it waits for the next pass.
        key = PollKey();
        if (key) break;
        pointer = MouseRead(mouse_);
        if (pointer.moved || pointer.pressed != 0) break;
      }
      if (!key && (pointer.pressed & 2) != 0) {
        MouseReset(mouse_);
        key = MenuKey{false, code::kAbandon};
      }
      if (!key) {
        // The pointer moved or the left button went down: over an item, the
        // bar goes there and the button chooses it; elsewhere nothing
        // happens.
        const std::optional<Spot> spot = ItemAt(pointer.row, pointer.col);
        if (!spot) continue;
        if (spot->column != column_ || spot->row != row_) PointTo(*spot);
        if ((pointer.pressed & 1) != 0) return Confirm();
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
  // An item line on the screen: its column of the menu and its row.
  struct Spot {
    int column = 1;
    int row = 1;
  };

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

  // The item line under a cell: within a column's rows and its lines' width,
  // on a line that ends in the number of one of that column's items.
  std::optional<Spot> ItemAt(int row, int col) const {
    for (int column = 1; column <= (TwoColumns() ? 2 : 1); ++column) {
      const int left = column == 1 ? m_.left1 : m_.left2;
      const int top = column == 1 ? m_.top1 : m_.top2;
      const int bottom = column == 1 ? m_.bottom1 : m_.bottom2;
      if (row < top || row > bottom || col < left || col > left + m_.width - 1) continue;
      const int number = NumberIn(screen_.TextAt(row, left + m_.width - 2, 2));
      const int first = column == 1 ? m_.lowest : m_.last1 + 1;
      const int last = column == 1 || !TwoColumns() ? m_.last1 : m_.highest;
      if (number >= first && number <= last) return Spot{column, row};
    }
    return std::nullopt;
  }

  // The bar to the item the pointer is over; a number begun on the keys is
  // dropped.
  void PointTo(const Spot& spot) {
    Unmark();
    SetColumn(spot.column);
    row_ = spot.row;
    Mark();
    n_ = MarkedNumber();
    ClearDigits();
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

  std::string LastTwo() const { return line_.substr(line_.size() - std::min<std::size_t>(2, line_.size())); }
  int MarkedNumber() const { return NumberIn(LastTwo()); }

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

  MenuChoice Confirm() {
    ClearDigits();
    MouseReset(mouse_);
    return Leave(LastTwo());
  }

  MenuChoice Leave(std::string choice) {
    screen_.SetColour(m_.fore, m_.back);
    return MenuChoice{std::move(choice)};
  }

  void Down() {
    if (n_ >= m_.highest) return;
    SetColumn(n_ > m_.last1 ? 2 : 1);
    Unmark();
    ++row_;
    if (n_ >= m_.last1) {
      SetColumn(2);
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
    if (m_.two_digits) {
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

  Context& context_;
  Console& screen_;
  Mouse& mouse_;
  const Geometry m_;
  int bar_fore_ = 0;
  int bar_back_ = 0;
  int column_ = 1;
  int left_ = 1;  // left screen column of the current column
  int row_ = 1;   // the bar's row (the cursor's)
  int n_ = 1;     // the number of the highlighted item
  std::string line_;  // the highlighted line as read from the screen
  int typed_ = 0;     // keys in the digit buffer: 0, 1 or 2
  std::string first_digit_;
};

}  // namespace

int MenuChoice::number() const { return WholeNumber(NumericValue(text)); }

MenuChoice HighlightMenu(Context& context, const MenuLayout& layout) { return Menu(context, layout).Run(); }

}  // namespace talmero
