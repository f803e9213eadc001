/*
 * Turns a screen image into readable text and back, and compares screens with dump files kept in
 * the source tree. The row helpers give one line for each screen row; ScreenDump puts them in the
 * fixed order that ParseScreenDump relies on, so the two must change together. MatchesScreen
 * parses the stored file and compares cell by cell, while MatchesDumpText compares plain text, for
 * the window and colourless dumps that have no parser here. Both read TALMERO_UPDATE_SCREENS
 * first: with "1" they rewrite the stored file, otherwise a mismatch leaves the actual dump in the
 * build tree.
 */
#include "platform/testing/screen_dump.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/cp437.h"
#include "platform/window_layout.h"

namespace talmero::testing {

namespace {

constexpr int kRows = ScreenImage::kRows;
constexpr int kCols = ScreenImage::kCols;
// Used both to write colours and to read them back, so a digit's place in this string is its
// colour number.
constexpr char kHexDigits[] = "0123456789abcdef";

// Compared whole on reading: a change here makes every stored screen dump unreadable until it is
// written anew.
const char kHeader[] = "talmero screen 80x25";
const char kTextHeader[] = "text";
// Only the first ten characters of this line and of the background header are checked on reading,
// so the legend can be reworded without breaking stored dumps.
const char kForeHeader[] =
    "foreground 0-7 black blue green cyan red magenta brown grey, 8-f the same bright (8 dark grey, f white)";
const char kBackHeader[] = "background 0-7";

// The word order and the dash are what ParseCursor reads back; failure messages show the cursor in
// this form too.
std::string CursorLine(const CursorState& cursor) {
  std::ostringstream out;
  out << "cursor " << cursor.row << ' ' << cursor.col << ' ' << (cursor.visible ? "visible" : "hidden") << ' '
      << cursor.first_line << '-' << cursor.last_line;
  return out.str();
}

// The line has 80 characters but often more bytes, since a character outside ASCII takes two or
// three in UTF-8. Columns count from 1, as image.at expects.
std::string TextRow(const ScreenImage& image, int row) {
  std::string line;
  for (int c = 1; c <= kCols; ++c) line += Utf8(Cp437ToUnicode(image.at(row, c).ch));
  return line;
}

std::string ForeRow(const ScreenImage& image, int row) {
  std::string line;
  for (int c = 1; c <= kCols; ++c) line += kHexDigits[image.at(row, c).fore & 15];
  // The mask keeps the index within the sixteen digits; BackRow masks with 7 for its eight
  // colours.
  return line;
}

std::string BackRow(const ScreenImage& image, int row) {
  std::string line;
  for (int c = 1; c <= kCols; ++c) line += kHexDigits[image.at(row, c).back & 7];
  return line;
}

// The code points of a UTF-8 text; nullopt when it is not valid UTF-8.
std::optional<std::vector<char32_t>> CodePoints(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The high bits of the lead byte tell how many bytes follow: 0xE2 >> 4 is 14, so two follow. A
    // continuation byte standing where a lead belongs, such as 0x98, matches none of the patterns
    // and gives -1.
    int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
    // The second test refuses a sequence cut off by the end of the text, so the loop below never
    // reads past it.
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size()) return std::nullopt;
    // The mask drops the length bits of the lead byte. For E2 98 BA it is 0x0F, leaving 2; the two
    // following bytes then add six bits each, giving 0x98 and then 0x263A.
    char32_t cp = extra == 0 ? lead : (lead & (0x3F >> extra));
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next >> 6) != 2) return std::nullopt;
      cp = (cp << 6) | (next & 0x3F);
    }
    out.push_back(cp);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

// Lets a caller set the problem and leave in one statement; ParseScreenDump discards the false
// through the comma operator and returns nullopt.
bool Fail(std::string* problem, const std::string& what) {
  if (problem != nullptr) *problem = what;
  return false;
}

// The 80 characters between the bars of a row line.
std::optional<std::string_view> Inner(std::string_view line) {
  // The length test comes first because front and back need a non-empty line, and because a lone
  // bar would otherwise pass as both ends.
  if (line.size() < 2 || line.front() != '|' || line.back() != '|') return std::nullopt;
  return line.substr(1, line.size() - 2);
}

// Cursor fields are filled in as they are read, so after a false return they may be half set; the
// caller then drops the whole image. Row and column must lie on the screen, but the scan lines are
// not checked for range.
bool ParseCursor(std::string_view line, CursorState& cursor) {
  std::istringstream in{std::string(line)};
  std::string word, shown;
  char dash = 0;
  // Reading a number stops at the dash, so "6-7" comes apart as 6, '-' and 7.
  if (!(in >> word >> cursor.row >> cursor.col >> shown >> cursor.first_line >> dash >> cursor.last_line)) return false;
  if (word != "cursor" || dash != '-' || (shown != "visible" && shown != "hidden")) return false;
  cursor.visible = shown == "visible";
  return cursor.row >= 1 && cursor.row <= kRows && cursor.col >= 1 && cursor.col <= kCols;
}

// Only lower-case digits are known, as the dump writes them: 'e' gives 14, 'E' gives -1.
int DigitValue(char c) {
  for (int v = 0; v < 16; ++v)
    if (kHexDigits[v] == c) return v;
  return -1;
}

// A line of carets under the columns where the two rows differ (as bytes or
// as code points), or an empty text when they are the same.
std::string Carets(const std::vector<bool>& differs) {
  // The result ends at its last caret, without trailing blanks. Callers take an empty text to mean
  // that the row has no difference, so a line of blanks must not be returned. The vector needs an
  // entry for each of the 80 columns.
  std::string line(kCols, ' ');
  bool any = false;
  for (int c = 0; c < kCols; ++c)
    if (differs[c]) line[c] = '^', any = true;
  if (!any) return {};
  while (line.back() == ' ') line.pop_back();
  return line;
}

std::filesystem::path SourcePath(const std::string& path) { return std::filesystem::path(TALMERO_SOURCE_DIR) / path; }

// The directory part is dropped: tests/screens/a.dump goes to screens-actual/a.dump.
std::filesystem::path ActualPath(const std::string& path) {
  return std::filesystem::path(TALMERO_BINARY_DIR) / "screens-actual" / std::filesystem::path(path).filename();
}

bool WriteText(const std::filesystem::path& path, const std::string& text) {
  // The error is not looked at, because a directory that could not be made shows up when the file
  // fails to open.
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Flushing before the test makes a failed write count; without it the text could still be in the
  // buffer when success is reported.
  return static_cast<bool>(out.flush());
}

}  // namespace

// Gives 80 lines: three at the top, 25 text rows, then two blocks of a heading and 25 rows.
// ParseScreenDump finds the blocks by these positions.
std::string ScreenDump(const ScreenImage& image) {
  std::string out = std::string(kHeader) + "\n" + CursorLine(image.cursor) + "\n" + kTextHeader + "\n";
  for (int r = 1; r <= kRows; ++r) out += "|" + TextRow(image, r) + "|\n";
  out += std::string(kForeHeader) + "\n";
  for (int r = 1; r <= kRows; ++r) out += "|" + ForeRow(image, r) + "|\n";
  out += std::string(kBackHeader) + "\n";
  for (int r = 1; r <= kRows; ++r) out += "|" + BackRow(image, r) + "|\n";
  return out;
}

std::string WindowDump(const ScreenImage& image) {
  // The result is used without a check, so LayOut must be able to place the image at this least
  // size.
  const WindowLayout layout = *LayOut(image, kLeastRows, kLeastCols);
  std::string out = "talmero window 80x24, row " + std::to_string(layout.hidden) + " of the screen left out\n";
  CursorState cursor = image.cursor;
  // WindowRow counts from 0, the dump from 1. Only the copy of the cursor is changed.
  cursor.row = layout.WindowRow(cursor.row) + 1;
  out += CursorLine(cursor) + "\n" + kTextHeader + "\n";
  // The three blocks are gathered in one pass, so the same row is left out of each.
  std::string text, fore, back;
  for (int r = 1; r <= kRows; ++r) {
    if (r == layout.hidden) continue;
    text += "|" + TextRow(image, r) + "|\n";
    fore += "|" + ForeRow(image, r) + "|\n";
    back += "|" + BackRow(image, r) + "|\n";
  }
  return out + text + kForeHeader + "\n" + fore + kBackHeader + "\n" + back;
}

std::string NoColourDump(const ScreenImage& image) {
  std::string out = "talmero screen 80x25 without colour\n" + CursorLine(image.cursor) + "\n" + kTextHeader + "\n";
  for (int r = 1; r <= kRows; ++r) out += "|" + TextRow(image, r) + "|\n";
  out += "attributes . plain, r reverse video, b bold, R reverse video and bold\n";
  const auto attributes = MonoAttributes(image);
  for (int r = 1; r <= kRows; ++r) {
    std::string line;
    for (int c = 1; c <= kCols; ++c) {
      // Attributes lie row by row from 0, while r and c count from 1: row 2, column 1 is entry 80.
      const std::uint8_t a = attributes[static_cast<std::size_t>((r - 1) * kCols + (c - 1))];
      line += (a & kReverse) ? ((a & kBold) ? 'R' : 'r') : ((a & kBold) ? 'b' : '.');
    }
    out += "|" + line + "|\n";
  }
  return out;
}

::testing::AssertionResult MatchesDumpText(const std::string& text, const std::string& path) {
  std::ifstream in(SourcePath(path), std::ios::binary);
  const bool found = static_cast<bool>(in);
  const std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const char* update = std::getenv("TALMERO_UPDATE_SCREENS");
  if (update != nullptr && std::string(update) == "1") {
    // A file that already holds the text is left untouched, so an update run writes just the dumps
    // that changed.
    if (old != text && !WriteText(SourcePath(path), text))
      return ::testing::AssertionFailure() << "cannot write " << SourcePath(path);
    return ::testing::AssertionSuccess();
  }
  if (found && old == text) return ::testing::AssertionSuccess();
  const auto actual_path = ActualPath(path);
  WriteText(actual_path, text);
  auto failure = ::testing::AssertionFailure();
  if (!found) {
    failure << "no dump " << path << "\n" << text;
  } else {
    failure << "the dump differs from " << path << ":\n";
    std::istringstream expected(old), actual(text);
    // Goes on until both texts have ended, so extra lines on either side are reported too; the
    // side that ran out shows as an empty line.
    for (int n = 1;; ++n) {
      std::string e, a;
      const bool more_expected = static_cast<bool>(std::getline(expected, e));
      const bool more_actual = static_cast<bool>(std::getline(actual, a));
      if (!more_expected && !more_actual) break;
      if (e != a) failure << "line " << n << ":\n  expected " << e << "\n  actual   " << a << "\n";
    }
  }
  return failure << "\nthe actual dump is in " << actual_path.string()
                 << "\n(scripts/update-screens makes the dumps again when a screen changes on purpose)";
}

std::optional<ScreenImage> ParseScreenDump(std::string_view dump, std::string* problem) {
  std::vector<std::string_view> lines;
  // A final newline ends the last line and does not start an empty one; a last line without a
  // newline still counts.
  while (!dump.empty()) {
    const std::size_t end = dump.find('\n');
    lines.push_back(dump.substr(0, end));
    dump = end == std::string_view::npos ? std::string_view{} : dump.substr(end + 1);
  }
  // Lets a dump saved with CRLF line ends be read like one with plain newlines.
  for (auto& line : lines)
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::size_t expected_lines = 3 + 3 * (kRows + 1) - 1;
  // With 3 + 3 * 26 - 1 = 80 lines made sure of here, the fixed indexes below stay within the
  // vector.
  if (lines.size() != expected_lines) {
    Fail(problem, "a dump has " + std::to_string(expected_lines) + " lines, this one " + std::to_string(lines.size()));
    return std::nullopt;
  }
  ScreenImage image;
  if (lines[0] != kHeader) return Fail(problem, "line 1 is not \"" + std::string(kHeader) + "\""), std::nullopt;
  if (!ParseCursor(lines[1], image.cursor)) return Fail(problem, "line 2 is not a cursor line"), std::nullopt;
  // The headings stand at indexes 2, 28 and 54, so row r of a block is at its heading plus r, and
  // the last background row is index 79.
  const std::size_t text_at = 2, fore_at = text_at + kRows + 1, back_at = fore_at + kRows + 1;
  if (lines[text_at] != kTextHeader || lines[fore_at].substr(0, 10) != "foreground" ||
      lines[back_at].substr(0, 10) != "background")
    return Fail(problem, "the text, foreground and background blocks are not where a dump has them"), std::nullopt;
  for (int r = 1; r <= kRows; ++r) {
    const std::string where = "row " + std::to_string(r) + " of the ";
    const auto text = Inner(lines[text_at + r]);
    const auto points = text ? CodePoints(*text) : std::nullopt;
    // Text is counted in code points, whereas the colour rows below are counted in bytes, since
    // their digits are ASCII.
    if (!points || points->size() != kCols) return Fail(problem, where + "text is not 80 characters between bars"), std::nullopt;
    const auto fore = Inner(lines[fore_at + r]);
    const auto back = Inner(lines[back_at + r]);
    if (!fore || fore->size() != kCols) return Fail(problem, where + "foreground is not 80 digits"), std::nullopt;
    if (!back || back->size() != kCols) return Fail(problem, where + "background is not 80 digits"), std::nullopt;
    for (int c = 1; c <= kCols; ++c) {
      const auto byte = UnicodeToCp437((*points)[c - 1]);
      const int f = DigitValue((*fore)[c - 1]), b = DigitValue((*back)[c - 1]);
      if (!byte) return Fail(problem, where + "text has a character outside code page 437"), std::nullopt;
      // Background stops at 7: an 8 is a known digit but still refused.
      if (f < 0 || b < 0 || b > 7) return Fail(problem, where + "colours has a digit out of range"), std::nullopt;
      image.at(r, c) = Cell{*byte, static_cast<std::uint8_t>(f), static_cast<std::uint8_t>(b)};
    }
  }
  return image;
}

std::string ScreenDifference(const ScreenImage& expected, const ScreenImage& actual) {
  std::ostringstream out;
  for (int r = 1; r <= kRows; ++r) {
    std::vector<bool> text(kCols), fore(kCols), back(kCols);
    for (int c = 1; c <= kCols; ++c) {
      const Cell& e = expected.at(r, c);
      const Cell& a = actual.at(r, c);
      // Compared as characters and not as bytes, because byte 0 is dumped as a blank and comes
      // back as one; comparing bytes would report a difference that no dump can show.
      text[c - 1] = Cp437ToUnicode(e.ch) != Cp437ToUnicode(a.ch);
      fore[c - 1] = e.fore != a.fore;
      back[c - 1] = e.back != a.back;
    }
    const auto show = [&](const char* what, const std::string& e, const std::string& a, const std::string& carets) {
      if (carets.empty()) return;
      // The twelve blanks before the carets match the width of "  expected |" and "  actual   |",
      // so each caret stands under its column.
      out << "row " << r << ' ' << what << ":\n  expected |" << e << "|\n  actual   |" << a << "|\n            "
          << carets << "\n";
    };
    show("text", TextRow(expected, r), TextRow(actual, r), Carets(text));
    show("foreground", ForeRow(expected, r), ForeRow(actual, r), Carets(fore));
    show("background", BackRow(expected, r), BackRow(actual, r), Carets(back));
  }
  if (!(expected.cursor == actual.cursor))
    out << "cursor:\n  expected " << CursorLine(expected.cursor) << "\n  actual   " << CursorLine(actual.cursor) << "\n";
  return out.str();
}

::testing::AssertionResult MatchesScreen(const ScreenImage& image, const std::string& path) {
  const std::string dump = ScreenDump(image);
  const char* update = std::getenv("TALMERO_UPDATE_SCREENS");
  if (update != nullptr && std::string(update) == "1") {
    std::ifstream in(SourcePath(path), std::ios::binary);
    std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (old != dump && !WriteText(SourcePath(path), dump))
      return ::testing::AssertionFailure() << "cannot write " << SourcePath(path);
    return ::testing::AssertionSuccess();
  }
  std::ifstream in(SourcePath(path), std::ios::binary);
  const bool found = static_cast<bool>(in);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string problem;
  // The file is compared as an image, so a reworded legend or other line ends do not fail the
  // test.
  const auto expected = found ? ParseScreenDump(text, &problem) : std::nullopt;
  std::string difference;
  if (expected) {
    difference = ScreenDifference(*expected, image);
    if (difference.empty()) return ::testing::AssertionSuccess();
  }
  const auto actual_path = ActualPath(path);
  WriteText(actual_path, dump);
  auto failure = ::testing::AssertionFailure();
  if (!found)
    failure << "no screen dump " << path;
  else if (!expected)
    failure << path << " is not a screen dump: " << problem;
  else
    failure << "the screen differs from " << path << ":\n" << difference;
  failure << "\nthe actual screen is in " << actual_path.string()
          << "\n(scripts/update-screens makes the dumps again when a screen changes on purpose)";
  // With no readable dump there is no difference to show, so the whole actual screen goes into the
  // message.
  if (!expected) failure << "\n" << dump;
  return failure;
}

void ExpectScreen(const ScreenImage& image, const std::string& path, const char* file, int line) {
  // The failure is raised with the file and line passed in; an EXPECT_TRUE here would point at
  // this function instead of the calling test.
  const auto result = MatchesScreen(image, path);
  if (!result) ADD_FAILURE_AT(file, line) << result.message();
}

}  // namespace talmero::testing
