/*
 * Drives the field editor with scripted keys on a simulated machine and compares its result, the
 * field's cells, the cursor and the sounds with tables of expected values. A rig draws a field and
 * queues the whole script first; the editor then runs and reads the queue until a key ends the
 * field. The order matters because the editor polls in a loop, so a script without a finishing key
 * would leave it waiting. Exits are turned into marked strings so that one comparison covers both
 * the exit and the text.
 */
#include "common/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "platform/testing/test_machine.h"

namespace talmero {
namespace {

using testing::SoundEvent;
using testing::TestMachine;

// The colours differ from the 7 on 0 in which the rig draws the field, so a test can tell cells
// the editor wrote from untouched ones.
constexpr int kRow = 5, kCol = 10, kFore = 14, kBack = 1;

// Typed text, or the scan code of an extended key.
using Script = std::vector<std::variant<std::string, int>>;

// A field of the given width drawn with fill at row 5, column 10, on a fresh
// machine with F1 and F2 programmed as the start-balance programs do.
struct Rig {
  explicit Rig(int width, char fill = '.') {
    // Both programmed keys reach the editor as ordinary codes, not as extended keys: F1 is the
    // same as a typed "~", and F2 is code 19, which the base form refuses when it lies below the
    // lowest accepted code.
    c.keys.ProgramFunctionKey(1, "~");
    c.keys.ProgramFunctionKey(2, std::string(1, '\x13'));
    c.screen.SetColour(7, 0);
    c.screen.PrintAt(kRow, kCol, std::string(static_cast<std::size_t>(width), fill));
    // Must follow the drawing: the editor takes its row, its first column and its fill character
    // from the cell under the cursor.
    c.screen.Locate(kRow, kCol);
  }
  // Only queues the keys; nothing is handled until the editor is called. Returns the rig so that
  // calls can be chained.
  Rig& Play(const Script& script) {
    for (const auto& step : script) {
      if (const auto* text = std::get_if<std::string>(&step))
        tm.keys().Type(*text);
      else
        tm.keys().Extended(std::get<int>(step));
    }
    return *this;
  }
  std::string Field(int width) { return tm.console().TextAt(kRow, kCol, width); }
  // 1-based like the editor's own position: column 14 is position 5 in a field starting at column
  // 10.
  int Position() { return tm.console().col() - kCol + 1; }
  std::vector<SoundEvent>& sounds() { return tm.speaker().events; }

  // Must stay declared before c, which is built from it; members are initialised in the order of
  // declaration.
  TestMachine tm;
  Context c{tm.machine()};
};

// How a field was left, written as the DOS editor left it in its buffer: "~"
// abandoned, code 19 save, the text and code 24 back, else the text.
std::string Marked(const FieldResult& field) {
  switch (field.exit) {
    // The editor leaves text empty for abandon and save, so the mark alone stands for the result.
    case FieldExit::kAbandoned: return "~";
    case FieldExit::kSave: return "\x13";
    case FieldExit::kBack: return field.text + "\x18";
    case FieldExit::kAccepted: break;
  }
  return field.text;
}

// One refusal in an extended form leaves these three events, one in the base form leaves the
// single event below.
const std::vector<SoundEvent> kChirp = {{false, 512, 1}, {false, 330, 1}, {false, 440, 1}};
const SoundEvent kBeep = {true, 0, 0};

// buffer and field differ on purpose: an erased cell is a blank in the text but shows the fill, so
// a hole gives "a cd" against "a.cd..". A typed trailing blank stays on the screen but is trimmed
// from the result.
struct Case {
  const char* name;
  EditorForm form;
  int width;
  Script keys;
  std::string buffer;  // the result, as Marked writes it
  std::string field;   // the field's cells afterwards (fill ".")
  int position;        // the cursor's position in the field afterwards
};

// New fields (width > 0) drawn as dots, codes 32 to 122.
TEST(LineEditorTest, EditsANewField) {
  const EditorForm base = EditorForm::kBase, down = EditorForm::kExtendedDown;
  // Insert before the last: in "abcde" Left goes to 4, X makes "abcXde", and the width of 5 cuts
  // it to "abcXd". Backspace on a full "abcd" clears cell 4 and stays there; the next one sees
  // length 3, clears cell 3 and moves to it.
  const std::vector<Case> cases = {
      {"return on an untouched field", base, 10, {"\r"}, "", "..........", 1},
      {"typed text, cursor behind it", base, 8, {"ab c\r"}, "ab c", "ab c....", 5},
      {"a full field keeps the cursor on its last cell", base, 4, {"abcd\r"}, "abcd", "abcd", 4},
      {"a full field refuses more in overwrite", base, 4, {"abcd", scan::kInsert, "xy\r"}, "abcy", "abcy", 4},
      {"insert before the last one drops the last", base, 5, {"abcde", scan::kLeft, "X\r"}, "abcXd", "abcXd", 5},
      {"insert in the middle moves the rest right", base, 6, {"abd", scan::kLeft, "c\r"}, "abcd", "abcd..", 4},
      {"overwrite replaces and advances", base, 6, {"abc", scan::kHome, scan::kInsert, "XY\r"}, "XYc", "XYc...", 3},
      {"insert mode is on again after a toggle back", base, 6,
       {"abc", scan::kHome, scan::kInsert, scan::kInsert, "X\r"}, "Xabc", "Xabc..", 2},
      {"Home and End", base, 6, {"ab", scan::kHome, "X", scan::kEnd, "Y\r"}, "XabY", "XabY..", 5},
      {"End on an empty field does nothing", base, 6, {scan::kRight, scan::kRight, scan::kEnd, "a\r"}, "  a",
       "..a...", 4},
      {"End on a full field goes onto the last cell", base, 3, {"abc", scan::kHome, scan::kEnd, "\r"}, "abc", "abc",
       3},
      {"Left stops at 1, Right at the width", base, 3,
       {"a", scan::kLeft, scan::kLeft, "b", scan::kRight, scan::kRight, scan::kRight, scan::kRight, "c\r"}, "bac",
       "bac", 3},
      {"Delete closes the gap and shows the fill", base, 6, {"abcde", scan::kHome, scan::kRight, scan::kDelete, "\r"},
       "acde", "acde..", 2},
      {"Delete behind the text does nothing", base, 6, {"ab", scan::kDelete, "\r"}, "ab", "ab....", 3},
      {"Backspace erases behind the cursor", base, 6, {"abc", "\b", "\r"}, "ab", "ab....", 3},
      {"Backspace at a full field erases its last cell, cursor stays", base, 4, {"abcd", "\b\r"}, "abc", "abc.", 4},
      {"then the next Backspace steps back", base, 4, {"abcd", "\b", "\b", "\r"}, "ab", "ab..", 3},
      {"Backspace in the middle leaves a hole (base)", base, 6, {"abcd", scan::kLeft, scan::kLeft, "\b\r"}, "a cd",
       "a.cd..", 2},
      {"Backspace in the middle closes up (extended)", down, 6, {"abcd", scan::kLeft, scan::kLeft, "\b\r"}, "acd",
       "acd...", 2},
      {"Backspace at position 1 erases nothing", base, 6, {"ab", scan::kHome, "\b\r"}, "ab", "ab....", 1},
      {"typed tilde abandons", base, 6, {"ab~"}, "~", "ab....", 3},
      {"F1 abandons", down, 6, {"ab", scan::kF1}, "~", "ab....", 3},
      {"F2 saves in the extended form", down, 6, {"ab", scan::kF2}, "\x13", "ab....", 3},
      {"Up leaves the text and code 24", down, 8, {"1990/91", scan::kUp}, "1990/91\x18", "1990/91.", 8},
      {"Down accepts in the amendment variant", down, 6, {"12 ", scan::kDown}, "12", "12 ...", 4},
      {"PgUp accepts in the re-calculation variant", EditorForm::kExtendedPgUp, 6, {"12", scan::kPgUp}, "12",
       "12....", 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Rig rig(k.width);
    rig.Play(k.keys);
    // The range ends at 122, yet "~" (126), RETURN and Backspace still work, because the editor
    // tests for them before it checks the range.
    EXPECT_EQ(Marked(LineEditor(rig.c, k.width, 32, 122, kFore, kBack, k.form)), k.buffer);
    EXPECT_EQ(rig.Field(k.width), k.field);
    EXPECT_EQ(rig.Position(), k.position);
    EXPECT_EQ(rig.tm.console().row(), kRow);
    // Keys with nothing to do, such as Left at position 1 or Delete behind the text, must be
    // silent too.
    EXPECT_TRUE(rig.sounds().empty());
    // An empty queue shows that the field ended at the script's last key and not earlier.
    EXPECT_TRUE(rig.tm.keys().empty());
  }
}

TEST(LineEditorTest, RefusesCodesOutsideTheRangeWithTheFormsSound) {
  {
    SCOPED_TRACE("base form, codes 48 to 122: a blank, code 123, Up, Down and F2 are refused with the beep");
    Rig rig(8);
    rig.Play({"A :@", scan::kUp, "[`{", scan::kDown, scan::kF2, "z9\r"});
    EXPECT_EQ(Marked(LineEditor(rig.c, 8, 48, 122, kFore, kBack)), "A:@[`z9");
    EXPECT_EQ(rig.Field(8), "A:@[`z9.");
    // An extended key arrives as two codes; the editor reads both and refuses the first, so Up and
    // Down give one beep each, not two.
    EXPECT_EQ(rig.sounds(), std::vector<SoundEvent>(5, kBeep));
  }
  {
    SCOPED_TRACE("re-calculation variant: Down, PgDn and a letter are refused with Chirp");
    Rig rig(10);
    rig.Play({"12", scan::kDown, scan::kPgDn, "x", ".5", scan::kPgUp});
    EXPECT_EQ(Marked(LineEditor(rig.c, 10, 43, 57, kFore, kBack, EditorForm::kExtendedPgUp)), "12.5");
    EXPECT_EQ(rig.Field(10), "12.5......");
    std::vector<SoundEvent> three;
    // Three refusals of three events each: nine in all, in order.
    for (int i = 0; i < 3; ++i) three.insert(three.end(), kChirp.begin(), kChirp.end());
    EXPECT_EQ(rig.sounds(), three);
  }
  {
    SCOPED_TRACE("amendment variant: PgUp is refused, Down accepts");
    Rig rig(10);
    rig.Play({"7", scan::kPgUp, scan::kDown});
    EXPECT_EQ(Marked(LineEditor(rig.c, 10, 43, 57, kFore, kBack, EditorForm::kExtendedDown)), "7");
    EXPECT_EQ(rig.sounds(), kChirp);
  }
}

TEST(LineEditorTest, WritesInItsColoursAndShowsTheModeByTheCursor) {
  Rig rig(6, ' ');
  ScreenImage at_entry, overwrite, insert_again;
  // Hidden beforehand, so a visible cursor at entry can only come from the editor.
  rig.tm.console().HideCursor();
  rig.tm.keys().Capture(&at_entry).Type("ab").Extended(scan::kInsert).Capture(&overwrite);
  rig.tm.keys().Extended(scan::kInsert).Capture(&insert_again).Extended(scan::kInsert).Type("\b").Type("\r");
  const FieldResult first = LineEditor(rig.c, 6, 32, 122, kFore, kBack);
  EXPECT_TRUE(at_entry.cursor.visible);
  EXPECT_EQ(at_entry.cursor.first_line, 7);
  EXPECT_EQ(at_entry.cursor.col, kCol);
  EXPECT_EQ(overwrite.cursor.first_line, 0);
  EXPECT_EQ(insert_again.cursor.first_line, 6);
  // Left in overwrite mode: insert mode and the underline come back on return.
  const CursorState& after = rig.tm.console().cursor();
  EXPECT_EQ(after.first_line, 6);
  EXPECT_EQ(after.last_line, 7);
  EXPECT_EQ(Marked(first), "a");
  // The typed cell in the editor's colours; the erased one shows the blank
  // the field was drawn with, also in the editor's colours.
  const Cell typed = rig.tm.console().CellAt(kRow, kCol);
  EXPECT_EQ(typed, (Cell{'a', kFore, kBack}));
  EXPECT_EQ(rig.tm.console().CellAt(kRow, kCol + 1), (Cell{' ', kFore, kBack}));
  // Never typed in, this cell keeps the rig's colours: the editor does not repaint the field on
  // entry.
  EXPECT_EQ(rig.tm.console().CellAt(kRow, kCol + 2), (Cell{' ', 7, 0}));
  // The next call starts in insert mode again.
  rig.c.screen.Locate(kRow, kCol);
  rig.tm.keys().Type("b\r");
  // The "a" still on the screen is not taken over as text; a new field starts blank.
  EXPECT_EQ(Marked(LineEditor(rig.c, 6, 32, 122, kFore, kBack)), "b");
}

// A text already there is the field; erased cells show ".".
TEST(LineEditorTest, EditsATextAlreadyThere) {
  struct Edit {
    const char* name;
    std::string before;
    Script keys;
    std::string buffer;
    std::string field;
  };
  // Blanks never touched stay blanks on the screen, while erased cells turn to dots: "1990/912 "
  // against "0490..".
  const std::vector<Edit> edits = {
      {"cursor behind the text", "1990/91  ", {"2\r"}, "1990/912", "1990/912 "},
      {"a full text: cursor on its last cell", "010490", {"\b1\r"}, "010491", "010491"},
      {"Up keeps the text with code 24", "1990/91  ", {scan::kUp}, "1990/91\x18", "1990/91  "},
      {"Delete shows dots", "010490", {scan::kHome, scan::kDelete, scan::kDelete, "\r"}, "0490", "0490.."},
      {"RETURN on an untouched text returns it trimmed", "12       ", {"\r"}, "12", "12       "},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    const int width = static_cast<int>(e.before.size());
    Rig rig(width);
    rig.c.screen.PrintAt(kRow, kCol, e.before);
    // The editor counts back from the cursor to find the field's first column: for "1990/91  " the
    // start is 8, column 17, and 17 - 7 gives 10.
    rig.c.screen.Locate(kRow, kCol + LineEditorStartPosition(e.before) - 1);
    rig.Play(e.keys);
    EXPECT_EQ(Marked(LineEditorOn(rig.c, e.before, 46, 58, kFore, kBack, EditorForm::kExtendedDown)), e.buffer);
    EXPECT_EQ(rig.Field(width), e.field);
  }
  EXPECT_EQ(LineEditorStartPosition("1990/91  "), 8);
  // Length 6 plus one would be 7, which the width caps at 6; an empty text still gives 1.
  EXPECT_EQ(LineEditorStartPosition("010490"), 6);
  EXPECT_EQ(LineEditorStartPosition("      "), 1);
  EXPECT_EQ(LineEditorStartPosition(""), 1);
}

// A hidden field edits as a shown one but never draws a typed character.
TEST(LineEditorTest, AHiddenFieldKeepsTheTextOffTheScreen) {
  Rig rig(8, ' ');
  // The text goes "sec", "Xsec", back to "sec", then "secret", "secre" and "secret!", so
  // inserting, deleting and erasing all redraw cells while hidden.
  rig.Play({"sec", scan::kHome, "X", scan::kLeft, scan::kDelete, scan::kEnd, "ret", "\b", "t!\r"});
  EXPECT_EQ(Marked(LineEditor(rig.c, 8, 32, 122, kBack, kBack, EditorForm::kBase, Echo::kHidden)), "secret!");
  // Compares characters, not colours, so the equal fore and back colours cannot mask a drawn
  // letter.
  EXPECT_EQ(rig.Field(8), std::string(8, ' '));
  EXPECT_EQ(rig.Position(), 8);
}

}  // namespace
}  // namespace talmero
