// Windows bitmap font files (.FON): a 16-bit Windows executable (an MZ stub
// followed by an NE header) whose resource table holds one font resource per
// font, each a raster font in the FNT format of version 2 or 3. The reader
// takes the bytes of a whole file and trusts none of them: every offset and
// size is checked against the bytes there are, and a file with any fault in
// its structure yields no fonts at all.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace talmero {

// Limits of what is drawn: fonts taller or glyphs wider than this are taken
// as faults of the file, and so is a file with more fonts than this.
inline constexpr int kMaxFontPixels = 256;
inline constexpr std::size_t kMaxFontsInFile = 256;

// One raster font of a file. Its glyphs are read from the file's bytes,
// which the font shares with the other fonts of the same file.
class BitmapFont {
 public:
  struct Glyph {
    std::uint16_t width = 0;
    std::uint32_t offset = 0;  // of its bitmap in the file's bytes
  };

  int version = 0;       // 0x200 or 0x300
  std::string face;      // the typeface name, as the file spells it
  std::string copyright;
  int points = 0;        // nominal size in points
  int pixel_height = 0;  // the character cell's height
  int ascent = 0;        // from the top of the cell to the base line
  int internal_leading = 0;
  int external_leading = 0;
  int weight = 0;        // 400 normal, 700 bold
  bool italic = false, underline = false, strike_out = false;
  int charset = 0;       // 0 Windows (code page 1252), 255 OEM (the PC's code page 437), ...
  int pixel_width = 0;   // 0 for a proportional font
  int average_width = 0, maximum_width = 0;
  int first_char = 0, last_char = 0;
  int default_char = 0;  // the code drawn for a code the font lacks
  int break_char = 0;

  // The glyph of a code of the font's character set: its own for first_char
  // to last_char, the default character's for any other code (nullptr when
  // even that one is missing).
  const Glyph* GlyphOf(int code) const;
  // Whether pixel (x, y) of a glyph is set: x from the left, y from the top
  // of the cell; false outside the glyph.
  bool Ink(const Glyph& glyph, int x, int y) const;
  // The glyphs first_char to last_char, in order.
  const std::vector<Glyph>& glyphs() const { return glyphs_; }

 private:
  friend struct FontFileReader;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
  std::vector<Glyph> glyphs_;
};

// The raster fonts of a .FON file, in the order of its resource table.
// Fonts the file holds but that cannot be drawn here (vector fonts, fonts of
// version 1, fonts of more than two colours) are passed over. A file with a
// fault anywhere in what is read (a wrong signature, an offset or size
// beyond the end, a glyph table or bitmap outside its font) gives none; when
// problem is given, it then says what was wrong.
std::vector<BitmapFont> ReadFontFile(std::span<const std::uint8_t> bytes, std::string* problem = nullptr);

}  // namespace talmero
