// The single-line field editor: edits one field of the screen in place, with
// insert and overwrite modes, cursor keys, Delete and Backspace, and returns
// the text together with how the field was left.
#pragma once

#include <string>
#include <string_view>

#include "common/context.h"
#include "common/screen_kit.h"

namespace talmero {

// Which keys the editor knows besides the common ones.
enum class EditorForm {
  kBase,          // refused keys give the short beep; no Up, no save key
  kExtendedDown,  // start-balance amendment: Up, F2 (code 19), Down accepts like RETURN; refusals Chirp
  kExtendedPgUp,  // balance re-calculation: the same with PgUp as the second accept key
};

// Whether the field shows what is typed. A hidden field draws every cell as
// its fill character, so a password never reaches the screen (nor the
// terminal behind it); the cursor still moves as keys are typed.
enum class Echo { kShown, kHidden };

// Edits width cells of the current row, starting at the cursor, in fore on
// back; only codes low to high are typed into the field. The field starts
// empty, and its erased cells show the character that was on the screen at
// the cursor. Returns the text without trailing blanks and how the field was
// left: accepted (RETURN, or Down/PgUp in the extended forms), abandoned (F1
// or a typed "~"), save (F2 or a typed code 19, extended forms) or back (Up,
// extended forms, with the text).
FieldResult LineEditor(Context& context, int width, int low, int high, int fore, int back,
                       EditorForm form = EditorForm::kBase, Echo echo = Echo::kShown);

// The editor on a text already there: text is the field, its length the
// width; erased cells show "."; the cursor must stand at
// LineEditorStartPosition(text) within the field.
FieldResult LineEditorOn(Context& context, const std::string& text, int low, int high, int fore, int back,
                         EditorForm form);

// Where editing of an existing text starts (1-based position in the field):
// the length of the text without leading and trailing blanks plus one, at
// most the width of the text.
int LineEditorStartPosition(std::string_view text);

}  // namespace talmero
