// The font component of the charts: fonts 1 to 6 for chart texts. A program
// registers a Windows bitmap font file (.FON), picks the fonts it wants with
// a font set ("n1/n2/n3/n4/n5/n6"), and says how text bytes map to
// characters. A registered font draws its own glyph bitmaps. Where no font of
// the file stands in a position of the set, the built-in fallback draws:
// DejaVu Sans Bold, one size per position, growing from font 1 to 6. Texts
// are drawn without smoothing, so a chart holds only the colours of its
// mode.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "graphics/drawing.h"

namespace talmero {

class BitmapFont;
class FileSystem;
struct PaintTarget;  // graphics/paint_target.h

// Text mappings.
inline constexpr int kMapPcCharacters = 0;  // code page 437
inline constexpr int kMapWindowsAnsi = 1;   // bytes as ISO 8859-1

inline constexpr int kFontSlots = 6;
inline constexpr std::uint64_t kMaxFontFileBytes = 16 << 20;

// The size of a text in a font, unrotated, relative to the top left of its
// first character cell.
struct TextBox {
  double width = 0;   // the advance: where the next text would start
  double height = 0;  // the character cell's height
  Rect ink;           // pixels the glyphs cover; empty for blanks
};

class FontSet {
 public:
  FontSet();
  ~FontSet();
  FontSet(const FontSet&) = delete;
  FontSet& operator=(const FontSet&) = delete;

  // Registers the raster fonts of a Windows bitmap font file and returns how
  // many. They are numbered on from the fonts registered before, in the
  // order of the file. A file that is absent, cannot be read, is larger than
  // kMaxFontFileBytes or is damaged anywhere registers none.
  int RegisterFontFile(FileSystem& files, const std::string& name);
  // The same for the bytes of such a file.
  int RegisterFontData(std::span<const std::uint8_t> bytes);
  int registered() const;
  // Fills the positions 1 to 6 of the set from a request of
  // "/"-separated entries, "nK" (or "NK") naming registered font K; blanks
  // around an entry do not count. A position whose entry names no
  // registered font, or that has no entry, gets the fallback font of its
  // size. Returns the number of positions named in the request that
  // were filled from registered fonts or the fallback.
  int LoadFontSet(std::string_view request);
  // The registered font drawn at a position, or nullptr where the fallback
  // draws.
  const BitmapFont* BitmapAt(int font) const;
  // kMapPcCharacters or kMapWindowsAnsi; other values keep the PC mapping.
  // A registered font is given each character in its own character set
  // (Windows, or the PC's for an OEM font); a character it lacks draws as
  // its default character.
  void SetTextMapping(int mapping);
  int text_mapping() const { return mapping_; }
  // The colour that the font's own drawing uses when a caller passes none
  // (a PC colour number).
  void SetFontTextColour(int colour) { text_colour_ = colour; }
  int text_colour() const { return text_colour_; }

  // A font number outside 1 to 6 is taken as the nearest one.
  TextBox Measure(int font, std::string_view text) const;
  // Draws text with the top left of its first cell at x, y in the current
  // source colour of the target. Up: reading upwards, turned a quarter
  // to the left about x, y (the cell's top edge then runs up from x, y on
  // its left side). Returns the pixels the glyphs cover.
  Rect Draw(PaintTarget& target, int font, double x, double y, std::string_view text, bool up) const;
  // The same, without drawing.
  Rect InkOf(int font, double x, double y, std::string_view text, bool up) const;

  // The pixel size (em) of fallback font n.
  static int FallbackSize(int font);

 private:
  struct Impl;
  std::string ToUtf8(std::string_view text) const;
  // The code of a text byte in the character set of a registered font; -1
  // when the set has no such character.
  int FontCode(const BitmapFont& font, std::uint8_t byte) const;
  TextBox MeasureBitmap(const BitmapFont& font, std::string_view text) const;
  std::unique_ptr<Impl> impl_;
  int mapping_ = kMapPcCharacters;
  int text_colour_ = 15;
};

}  // namespace talmero
