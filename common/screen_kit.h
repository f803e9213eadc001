// The screen routines every utility shares: the framed window with its drop
// shadow, the warning tones, the fixed-length digit entry, the date check,
// and the key conventions (one key for "Press any key", Y or y for yes).
#pragma once

#include <string>
#include <string_view>

#include "common/date_check.h"
#include "common/context.h"

namespace talmero {

// Shadow colour of every window.
inline constexpr int kShadowFore = 8;
inline constexpr int kShadowBack = 0;

// Frame characters.
inline constexpr char kTopLeft = '\xD5';
inline constexpr char kHorizontal = '\xCD';
inline constexpr char kTopRight = '\xB8';
inline constexpr char kVertical = '\xB3';
inline constexpr char kBottomLeft = '\xD4';
inline constexpr char kBottomRight = '\xBE';

enum class Shadow { kWhenItFits, kNever };

// A window from row top to bottom and from column left to left + width + 1
// (width interior columns), in fore on back, which stays in force. The
// shadow, two columns at the right and one row below in colour 8 on 0 over
// the characters already there, is drawn when width < 76 and bottom < 24
// (never with Shadow::kNever).
void DrawBox(Context& context, int top, int left, int width, int bottom, int fore, int back,
             Shadow shadow = Shadow::kWhenItFits);

// The three-tone warning: 512, 330 and 440 Hz, one clock tick each.
void Chirp(Context& context);

// How the user left a field.
enum class FieldExit {
  kAccepted,   // RETURN (or the second accept key of an extended field editor)
  kAbandoned,  // F1, or a typed "~"
  kSave,       // F2, or a typed code 19 (the start-balance screen)
  kBack,       // Up: back to the previous field (the start-balance screen)
};

// What a field delivers: how it was left and, when accepted or left for the
// previous field, the text without trailing blanks (empty otherwise).
struct FieldResult {
  FieldExit exit = FieldExit::kAccepted;
  std::string text;
  bool abandoned() const { return exit == FieldExit::kAbandoned; }
};

// Fixed-length entry at the cursor of up to length characters with codes
// low to high, echoed in fore on back; RETURN finishes (the text may be
// shorter or empty), "~" (F1) abandons.
FieldResult DigitEntry(Context& context, int length, int low, int high, int fore, int back);

// Writes text at row, col in fore on back.
void WriteAt(Context& context, int row, int col, std::string_view text, int fore, int back);

// value right-aligned in width positions (wider when it needs more), as the
// progress counters show their numbers.
std::string RightAligned(int value, std::size_t width);

// Whether a progress counter at count n of a phase that runs from first to
// last is drawn: at the first and the last count and at every 64th between
// them. The counts change far faster than anyone can read them, and the last
// one drawn is the true final count.
constexpr bool CounterDrawn(int n, int first, int last) { return n == first || n == last || n % 64 == 0; }

// Colour 0 on 0 and the whole screen cleared.
void ClearScreen(Context& context);

// Reads one key code and discards it ("Press any key").
void WaitForKey(Context& context);

// Reads one key code: true for "Y" or "y".
bool AskYesNo(Context& context);

}  // namespace talmero
