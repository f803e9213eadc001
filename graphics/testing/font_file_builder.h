// Writes small Windows bitmap font files (.FON) for the tests: an MZ stub, an
// NE header, a resource table with a font directory and one font resource per
// font, each an FNT font of version 2 or 3 with the glyphs it is given. The
// layout of what was written is reported, so that a test can damage a chosen
// field.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace talmero::testing {

struct FontPlan {
  int version = 0x300;  // 0x200 or 0x300
  std::string face = "Test Sans";
  int points = 10;
  int pixel_height = 8;
  int ascent = 6;
  int weight = 700;
  int charset = 0;  // 0 Windows, 255 OEM
  int first_char = 32, last_char = 126;
  int default_char = '?';  // a code of the font
  bool vector = false;     // marked as a vector font
  // Glyphs by code: rows from the top, "#" for a set pixel; every row as wide
  // as the glyph. Codes of the font without one here get a blank glyph of
  // blank_width.
  std::map<int, std::vector<std::string>> glyphs;
  int blank_width = 3;
};

struct FontFileLayout {
  std::size_t ne = 0;              // the NE header
  std::size_t resource_table = 0;  // its alignment shift, then the types
  std::size_t font_list = 0;       // the NAMEINFO entries of the fonts
  std::vector<std::size_t> fonts;  // each font resource
  unsigned shift = 0;
};

// A named resource type that readers must pass over is written first when
// with_named_type is set.
std::vector<std::uint8_t> BuildFontFile(const std::vector<FontPlan>& fonts, FontFileLayout* layout = nullptr,
                                        unsigned shift = 4, bool with_named_type = false);

// The rows of a glyph given as rows of "#" and ".".
std::vector<std::string> Rows(std::initializer_list<const char*> rows);

}  // namespace talmero::testing
