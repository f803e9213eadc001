// Whole-screen dumps: the 80 x 25 cells of a console (text and colours) and
// its cursor as a readable text file, compared whole by the tests.
//
// The format, one line each:
//
//   talmero screen 80x25
//   cursor 11 52 visible 6-7         (row, column, visible or hidden, scan lines)
//   text
//   |...80 characters...|            25 rows: the CP437 bytes as UTF-8
//   foreground 0-7 black blue ...    the legend of the colour numbers
//   |...80 hex digits...|            25 rows: the foreground colour (0-f) of each cell
//   background 0-7
//   |...80 digits...|                25 rows: the background colour (0-7) of each cell
//
// The bars keep trailing blanks visible. Byte 0 reads back as a blank.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/console.h"

namespace talmero::testing {

// The dump of an image, ending in a newline.
std::string ScreenDump(const ScreenImage& image);

// The image a dump describes; nullopt (and *problem set, when given) for a
// text that is not a dump.
std::optional<ScreenImage> ParseScreenDump(std::string_view dump, std::string* problem = nullptr);

// A readable account of how actual differs from expected: each row whose text
// or colours differ, expected above actual, a caret under each differing
// cell, and the cursor; empty when they are the same.
std::string ScreenDifference(const ScreenImage& expected, const ScreenImage& actual);

// Compares the screen with the dump file at path (relative to the source
// tree, e.g. "tests/screens/amend-screen.dump"). On a difference the actual
// dump is written under screens-actual/ in the build tree and the failure
// shows the difference. With TALMERO_UPDATE_SCREENS=1 in the environment the
// dump file is written anew instead and the comparison passes.
::testing::AssertionResult MatchesScreen(const ScreenImage& image, const std::string& path);

// The screen as a window of 80 x 24 shows it: the 24 rows shown (the row
// left out named in the first line), the cursor where the window has it,
// the text and the colours as in ScreenDump.
std::string WindowDump(const ScreenImage& image);

// The screen as a terminal without colour shows it: the text, and a block of
// the attributes of every cell ("." plain, "r" reverse video, "b" bold, "R"
// reverse video and bold).
std::string NoColourDump(const ScreenImage& image);

// Compares a dump text (WindowDump, NoColourDump) with the file at path, as
// MatchesScreen does (the differing lines shown, the actual text written
// under screens-actual/, written anew with TALMERO_UPDATE_SCREENS=1).
::testing::AssertionResult MatchesDumpText(const std::string& text, const std::string& path);

// The whole screen against its dump file; a difference fails the test at the
// caller's line (file and line default to the caller's) and the test goes on.
void ExpectScreen(const ScreenImage& image, const std::string& path, const char* file = __builtin_FILE(),
                  int line = __builtin_LINE());
inline void ExpectScreen(const Console& console, const std::string& path, const char* file = __builtin_FILE(),
                         int line = __builtin_LINE()) {
  ExpectScreen(console.image(), path, file, line);
}

}  // namespace talmero::testing
