#include "common/line_editor.h"

#include <algorithm>
#include <string>

#include "common/bytes.h"
#include "common/screen_kit.h"

namespace talmero {

namespace {

// Cursor shapes by scan lines.
constexpr int kThinFirst = 7, kUnderlineFirst = 6, kBlockFirst = 0, kLastLine = 7;

// One call of the editor: the field, the text and the working values.
class FieldEditor {
 public:
  // width > 0: a new field, whose erased cells show what the field was drawn
  // with. Otherwise the field is text, whose length is the width; the caller
  // put the cursor on its start position.
  FieldEditor(Context& context, int width, const std::string& text, int low, int high, int fore, int back,
              EditorForm form, Echo echo)
      : c_(context), screen_(context.screen), low_(low), high_(high), fore_(fore), back_(back), form_(form),
        hidden_(echo == Echo::kHidden), row_(context.screen.row()) {
    if (width > 0) {
      fill_ = static_cast<char>(screen_.CharAt(row_, screen_.col()));
      width_ = width;
      // Room for the one character an insert adds before the last one goes,
      // so that a hidden text is never copied to a larger place.
      buffer_.reserve(static_cast<std::size_t>(width_) + 1);
      buffer_.assign(static_cast<std::size_t>(width_), ' ');
      p_ = 1;
    } else {
      fill_ = '.';
      width_ = static_cast<int>(text.size());
      buffer_.reserve(text.size() + 1);
      buffer_ = text;
      p_ = LineEditorStartPosition(buffer_);
    }
    start_ = screen_.col() - (p_ - 1);
  }
  ~FieldEditor() {
    // What a hidden field held goes with it.
    if (hidden_) std::fill(buffer_.begin(), buffer_.end(), '\0');
  }
  FieldEditor(const FieldEditor&) = delete;
  FieldEditor& operator=(const FieldEditor&) = delete;

  FieldResult Run() {
    screen_.SetColour(fore_, back_);
    screen_.SetCursorShape(kThinFirst, kLastLine);
    screen_.ShowCursor();
    Place();
    for (;;) {
      int k = Poll();
      if (k == 0 || k == 128) {
        const int key = Poll();
        if (HandleExtended(key)) return std::move(result_);
        if (handled_) continue;
        // Unknown extended keys go on with their first code, which no field
        // accepts.
      }
      if (HandleOrdinary(k)) return std::move(result_);
    }
  }

 private:
  bool extended() const { return form_ != EditorForm::kBase; }

  int Poll() {
    for (;;)
      if (auto k = c_.keys.PollCode()) return *k;
  }

  int TextLength() const { return static_cast<int>(TrimRight(buffer_).size()); }
  char At(int position) const { return buffer_[static_cast<std::size_t>(position - 1)]; }
  void Set(int position, char ch) { buffer_[static_cast<std::size_t>(position - 1)] = ch; }

  void Place() { screen_.Locate(row_, start_ + p_ - 1); }
  void Show(int position, char ch) {
    screen_.SetColour(fore_, back_);
    screen_.PrintAt(row_, start_ + position - 1, std::string(1, hidden_ ? fill_ : ch));
  }
  // Positions from to to, as the buffer holds them.
  void Redraw(int from, int to) {
    for (int i = from; i <= to; ++i) Show(i, At(i));
  }

  void Refuse() {
    if (extended())
      Chirp(c_);
    else
      c_.machine.speaker.Beep();
  }

  // Removes the character at position q; the text behind it moves one place
  // left and the freed last cell of the text shows the fill character.
  void Close(int q) {
    const int length = TextLength();
    buffer_.erase(static_cast<std::size_t>(q - 1), 1);
    buffer_.push_back(' ');
    Redraw(q, length - 1);
    Show(length, fill_);
  }

  // The result: how the field was left, and the text without trailing
  // blanks where it counts.
  void Finish(FieldExit exit) {
    result_.exit = exit;
    if (exit == FieldExit::kAccepted || exit == FieldExit::kBack) result_.text = TrimRight(buffer_);
    screen_.SetCursorShape(kUnderlineFirst, kLastLine);
  }

  // True when the key finished the field; handled_ tells whether it was one
  // of the editor's keys.
  bool HandleExtended(int key) {
    handled_ = true;
    switch (key) {
      case scan::kLeft:
        if (p_ >= 2) --p_;
        break;
      case scan::kRight:
        if (p_ < width_) ++p_;
        break;
      case scan::kHome:
        p_ = 1;
        break;
      case scan::kEnd: {
        const int length = TextLength();
        if (length == 0) break;
        p_ = length == width_ ? width_ : length + 1;
        break;
      }
      case scan::kDelete:
        if (p_ <= TextLength()) Close(p_);
        break;
      case scan::kInsert:
        insert_ = !insert_;
        screen_.SetCursorShape(insert_ ? kUnderlineFirst : kBlockFirst, kLastLine);
        break;
      case scan::kUp:
        if (!extended()) return handled_ = false;
        Finish(FieldExit::kBack);
        return true;
      case scan::kDown:
        if (form_ != EditorForm::kExtendedDown) return handled_ = false;
        Finish(FieldExit::kAccepted);
        return true;
      case scan::kPgUp:
        if (form_ != EditorForm::kExtendedPgUp) return handled_ = false;
        Finish(FieldExit::kAccepted);
        return true;
      default:
        handled_ = false;
        return false;
    }
    Place();
    return false;
  }

  // True when the code finished the field.
  bool HandleOrdinary(int k) {
    if (k == code::kBackspace) {
      Backspace();
      return false;
    }
    if (k == code::kReturn) {
      Finish(FieldExit::kAccepted);
      return true;
    }
    if (k == code::kAbandon) {
      Finish(FieldExit::kAbandoned);
      return true;
    }
    if (extended() && k == code::kSave) {
      Finish(FieldExit::kSave);
      return true;
    }
    if (k < low_ || k > high_ || width_ == 0) {
      Refuse();
      return false;
    }
    Type(static_cast<char>(k));
    return false;
  }

  void Type(char ch) {
    const int length = TextLength();
    if (!insert_ || p_ == length + 1) {
      Set(p_, ch);
      Show(p_, ch);
    } else {
      // Make room at p; a full field loses its last character.
      buffer_.insert(static_cast<std::size_t>(p_ - 1), 1, ch);
      buffer_.pop_back();
      Redraw(p_, std::max(p_, TextLength()));
    }
    if (p_ < width_) ++p_;
    Place();
  }

  void Backspace() {
    const int length = TextLength();
    if (length == width_ && p_ == width_ && width_ > 0) {
      // The cursor rests on the last character of a full field.
      Set(p_, ' ');
      Show(p_, fill_);
    } else if (p_ >= 2) {
      const int q = p_ - 1;
      if (extended() && q <= length) {
        Close(q);
      } else {
        Set(q, ' ');
        Show(q, fill_);
      }
      p_ = q;
    }
    Place();
  }

  Context& c_;
  Console& screen_;
  std::string buffer_;
  FieldResult result_;
  int low_, high_, fore_, back_;
  EditorForm form_;
  bool hidden_;
  int row_;
  int width_ = 0;
  int start_ = 1;
  int p_ = 1;
  char fill_ = ' ';
  bool insert_ = true;
  bool handled_ = false;
};

}  // namespace

int LineEditorStartPosition(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  const std::size_t last = text.find_last_not_of(' ');
  const int length = first == std::string_view::npos ? 0 : static_cast<int>(last - first + 1);
  return std::min(length + 1, std::max(static_cast<int>(text.size()), 1));
}

FieldResult LineEditor(Context& context, int width, int low, int high, int fore, int back, EditorForm form,
                       Echo echo) {
  return FieldEditor(context, width, "", low, high, fore, back, form, echo).Run();
}

FieldResult LineEditorOn(Context& context, const std::string& text, int low, int high, int fore, int back,
                         EditorForm form) {
  return FieldEditor(context, 0, text, low, high, fore, back, form, Echo::kShown).Run();
}

}  // namespace talmero
