// Code page 437, the character set of the PC text screen. Text stays in CP437
// bytes everywhere; these are the only conversions, used where a cell is drawn
// on a Unicode terminal or a label on a chart, and where a typed Unicode
// character must become the byte the programs expect.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talmero {

// The Unicode code point shown for a CP437 byte (code 0 shows as a blank).
char32_t Cp437ToUnicode(std::uint8_t byte);

// The CP437 byte for a Unicode code point, when the code page has it.
std::optional<std::uint8_t> UnicodeToCp437(char32_t code_point);

// A CP437 text as UTF-8.
std::string Cp437ToUtf8(std::string_view bytes);
// The same appended to out, by one table lookup a byte.
void AppendCp437AsUtf8(std::string& out, std::string_view bytes);
// The same written at out, which has room for 3 bytes a byte of bytes;
// returns the end of what was written.
char* PutCp437AsUtf8(char* out, std::string_view bytes);

// One code point as UTF-8.
std::string Utf8(char32_t code_point);

// Windows code page 1252 ("ANSI"), the character set of most Windows fonts:
// ISO 8859-1 with printable characters in 128 to 159 (the five codes that
// have none stand for themselves).
char32_t Cp1252ToUnicode(std::uint8_t byte);
std::optional<std::uint8_t> UnicodeToCp1252(char32_t code_point);

}  // namespace talmero
