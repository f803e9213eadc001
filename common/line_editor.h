// The single-line field editor: edits one field of the screen in place, with
// insert and overwrite modes, cursor keys, Delete and Backspace, and leaves
// the result in EditBuffer together with the marker of how the field was left.
#pragma once

#include <string_view>

#include "common/frame.h"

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

// Marker characters the editor leaves in EditBuffer.
inline constexpr char kAbandonMarker = '~';     // F1 or a typed "~": the whole buffer
inline constexpr char kSaveMarker = '\x13';     // F2 (extended forms): the whole buffer
inline constexpr char kBackMarker = '\x18';     // Up (extended forms): after the text

// Edits width cells of the current row, starting at the cursor, in fore on
// back; only codes low to high are typed into the field. On return
// EditBuffer holds the text without trailing blanks (RETURN, or Down/PgUp in
// the extended forms), "~" (abandon), the single code 19 (save) or the text
// followed by code 24 (Up).
//
// width > 0 starts an empty field whose erased cells show the character that
// was on the screen at the cursor. width 0 edits the text already in
// EditBuffer, whose length is then the width; erased cells show "."; the
// cursor must stand at LineEditorStartPosition(EditBuffer) within the field.
void LineEditor(Context& context, int width, int low, int high, int fore, int back,
                EditorForm form = EditorForm::kBase, Echo echo = Echo::kShown);

// Where editing of an existing text starts (1-based position in the field):
// the length of the text without leading and trailing blanks plus one, at
// most the width of the text.
int LineEditorStartPosition(std::string_view text);

}  // namespace talmero
