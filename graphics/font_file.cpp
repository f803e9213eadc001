/*
 * Turns the bytes of a font file into drawable fonts by walking from the outside in: MZ stub, NE
 * header, resource table, font resources. Reads go through bounds-checked windows, and the first
 * structural fault is thrown and ends the walk; ReadFontFile alone catches it. The finished fonts
 * share one copy of the file, and their glyph offsets count from its start, so pixels are looked
 * up there rather than unpacked.
 */
#include "graphics/font_file.h"

#include <stdexcept>

namespace talmero {

// Gives a font the bytes and glyph table it was read from.
struct FontFileReader {
  static void Attach(BitmapFont& font, std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                     std::vector<BitmapFont::Glyph> glyphs) {
    font.bytes_ = std::move(bytes);
    font.glyphs_ = std::move(glyphs);
  }
};

namespace {

// A fault of the file's structure: what was wrong.
struct Fault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A stretch of the file. Every read is checked against its end.
class Bytes {
 public:
  Bytes(std::span<const std::uint8_t> all, std::uint64_t start, std::uint64_t size, const char* what)
      : all_(all), start_(start), size_(size), what_(what) {
    // The start is tested first so that the subtraction cannot wrap. With 100 bytes, a start of 90
    // and a size of 20 fail, because only 10 are left.
    if (start > all.size() || size > all.size() - start) throw Fault(std::string(what) + " runs past the end of the file");
  }
  std::uint64_t size() const { return size_; }
  std::uint64_t start() const { return start_; }
  // Whether count bytes from offset lie inside.
  bool Holds(std::uint64_t offset, std::uint64_t count) const { return offset <= size_ && count <= size_ - offset; }
  void Need(std::uint64_t offset, std::uint64_t count, const char* what) const {
    if (!Holds(offset, count)) throw Fault(std::string(what) + " lies outside the " + what_);
  }
  std::uint8_t U8(std::uint64_t offset) const {
    Need(offset, 1, "a field");
    return all_[start_ + offset];
  }
  std::uint16_t U16(std::uint64_t offset) const {
    Need(offset, 2, "a field");
    return static_cast<std::uint16_t>(all_[start_ + offset] | (all_[start_ + offset + 1] << 8));
  }
  std::uint32_t U32(std::uint64_t offset) const {
    Need(offset, 4, "a field");
    return static_cast<std::uint32_t>(U16(offset)) | (static_cast<std::uint32_t>(U16(offset + 2)) << 16);
  }
  // A text ending at a zero byte, which must come before the end (or within
  // limit bytes, when that is shorter; the text then ends there).
  std::string Text(std::uint64_t offset, std::uint64_t limit, bool terminated, const char* what) const {
    // A count of 0 lets a text start exactly at the end. The loop then does nothing, which gives
    // an empty text or, where an end is required, a fault.
    Need(offset, 0, what);
    std::string text;
    for (std::uint64_t i = offset; i < size_ && i - offset < limit; ++i) {
      const std::uint8_t byte = all_[start_ + i];
      if (byte == 0) return text;
      text += static_cast<char>(byte);
    }
    if (terminated) throw Fault(std::string(what) + " has no end");
    return text;
  }

 private:
  std::span<const std::uint8_t> all_;
  std::uint64_t start_, size_;
  const char* what_;
};

constexpr std::uint16_t kFontResource = 0x8008;  // RT_FONT, a numbered type
constexpr std::size_t kNameInfoSize = 12;

// Offsets of the FNT header's fields.
enum FntField : std::uint64_t {
  kVersion = 0,
  kCopyright = 6,
  kType = 66,
  kPoints = 68,
  kAscent = 74,
  kInternalLeading = 76,
  kExternalLeading = 78,
  kItalic = 80,
  kUnderline = 81,
  kStrikeOut = 82,
  kWeight = 83,
  kCharSet = 85,
  kPixWidth = 86,
  kPixHeight = 88,
  kAvgWidth = 91,
  kMaxWidth = 93,
  kFirstChar = 95,
  kLastChar = 96,
  kDefaultChar = 97,
  kBreakChar = 98,
  kFace = 105,
  kFlags = 118,  // version 3 only
};
constexpr std::uint64_t kVersion2Table = 118;
constexpr std::uint64_t kVersion3Table = 148;
// Version 3 flags of fonts with more than two colours.
constexpr std::uint32_t kColourFlags = 0x20 | 0x40 | 0x80;

// One font resource; false for a font that cannot be drawn here.
bool ReadFont(const Bytes& fnt, BitmapFont& font, std::vector<BitmapFont::Glyph>& glyphs) {
  // Returning false drops just this font, while a Fault drops the whole file. The version comes
  // first because it decides where the glyph table starts and whether the flags field exists. A
  // version 1 font leaves before its header size is checked.
  font.version = fnt.U16(kVersion);
  if (font.version == 0x100) return false;
  if (font.version != 0x200 && font.version != 0x300) throw Fault("a font of unknown version");
  const std::uint64_t table = font.version == 0x200 ? kVersion2Table : kVersion3Table;
  fnt.Need(0, table, "font header");
  if ((fnt.U16(kType) & 1) != 0) return false;  // a vector font
  if (font.version == 0x300 && (fnt.U32(kFlags) & kColourFlags) != 0) return false;

  font.copyright = fnt.Text(kCopyright, 60, false, "copyright");
  font.points = fnt.U16(kPoints);
  font.ascent = fnt.U16(kAscent);
  font.internal_leading = fnt.U16(kInternalLeading);
  font.external_leading = fnt.U16(kExternalLeading);
  font.italic = fnt.U8(kItalic) != 0;
  font.underline = fnt.U8(kUnderline) != 0;
  font.strike_out = fnt.U8(kStrikeOut) != 0;
  font.weight = fnt.U16(kWeight);
  font.charset = fnt.U8(kCharSet);
  font.pixel_width = fnt.U16(kPixWidth);
  font.pixel_height = fnt.U16(kPixHeight);
  font.average_width = fnt.U16(kAvgWidth);
  font.maximum_width = fnt.U16(kMaxWidth);
  font.first_char = fnt.U8(kFirstChar);
  font.last_char = fnt.U8(kLastChar);
  // Stored relative to the first character: 32 and a stored 31 give 63, the question mark. The sum
  // may lie beyond last_char, which GlyphOf allows for.
  font.default_char = font.first_char + fnt.U8(kDefaultChar);
  font.break_char = font.first_char + fnt.U8(kBreakChar);
  if (font.pixel_height < 1 || font.pixel_height > kMaxFontPixels) throw Fault("a font of impossible height");
  if (font.first_char > font.last_char) throw Fault("a font whose first character comes after its last");
  if (font.ascent > font.pixel_height) throw Fault("a font whose base line lies below its cell");
  font.face = fnt.Text(fnt.U32(kFace), 256, true, "typeface name");

  const int count = font.last_char - font.first_char + 1;
  const std::uint64_t entry = font.version == 0x200 ? 4 : 6;
  fnt.Need(table, entry * static_cast<std::uint64_t>(count), "character table");
  glyphs.clear();
  for (int i = 0; i < count; ++i) {
    const std::uint64_t at = table + entry * static_cast<std::uint64_t>(i);
    BitmapFont::Glyph glyph;
    glyph.width = fnt.U16(at);
    const std::uint64_t offset = font.version == 0x200 ? fnt.U16(at + 2) : fnt.U32(at + 2);
    if (glyph.width > kMaxFontPixels) throw Fault("a glyph of impossible width");
    // A glyph of no width has no bitmap, so its offset stays 0. It still takes its place in the
    // list, because GlyphOf indexes by code minus first_char.
    if (glyph.width > 0) {
      // Columns of 8 pixels, each the cell's height of bytes, left column first.
      const std::uint64_t columns = (glyph.width + 7u) / 8u;
      // For 17 pixels by 13 rows this is 3 columns of 13, or 39 bytes. They must lie inside this
      // font's resource, not merely inside the file.
      fnt.Need(offset, columns * static_cast<std::uint64_t>(font.pixel_height), "glyph bitmap");
      // Made relative to the file, since Ink indexes the whole file's bytes.
      glyph.offset = static_cast<std::uint32_t>(fnt.start() + offset);
    }
    glyphs.push_back(glyph);
  }
  return true;
}

std::vector<BitmapFont> Read(std::span<const std::uint8_t> bytes) {
  const Bytes file(bytes, 0, bytes.size(), "file");
  if (!file.Holds(0, 0x40) || file.U8(0) != 'M' || file.U8(1) != 'Z') throw Fault("not an executable file");
  const Bytes ne(bytes, file.U32(0x3C), 0x40, "NE header");
  if (ne.U8(0) != 'N' || ne.U8(1) != 'E') throw Fault("not a 16-bit Windows executable");
  const std::uint16_t table_offset = ne.U16(0x24);
  if (table_offset == 0) throw Fault("no resource table");
  const std::uint64_t table_start = ne.start() + table_offset;
  if (table_start >= bytes.size()) throw Fault("resource table runs past the end of the file");
  const Bytes table(bytes, table_start, bytes.size() - table_start, "resource table");
  // The table counts offsets and lengths in units of 2 to this power: with a shift of 4, a stored
  // 0x20 means byte 512.
  const unsigned shift = table.U16(0);
  if (shift > 24) throw Fault("an impossible alignment of the resources");

  // Copied once for all fonts of the file, so the caller's bytes need not outlive the call.
  auto shared = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
  std::vector<BitmapFont> fonts;
  std::uint64_t at = 2;
  std::size_t font_resources = 0;
  // A type record of 8 bytes is followed by count entries of 12, and a type of 0 ends the list.
  // Each turn moves on by at least 8, so an endless list runs into the table's bounds and throws.
  for (;;) {
    const std::uint16_t type = table.U16(at);
    if (type == 0) break;
    const std::uint16_t count = table.U16(at + 2);
    at += 8;
    table.Need(at, count * kNameInfoSize, "resource list");
    if (type == kFontResource) {
      for (std::uint16_t i = 0; i < count; ++i) {
        const std::uint64_t info = at + i * kNameInfoSize;
        const std::uint64_t offset = static_cast<std::uint64_t>(table.U16(info)) << shift;
        const std::uint64_t length = static_cast<std::uint64_t>(table.U16(info + 2)) << shift;
        // Fonts passed over count too, here and in the test after the loop: a file of vector fonts
        // alone gives an empty list but no fault.
        if (++font_resources > kMaxFontsInFile) throw Fault("more fonts than a file may hold");
        const Bytes fnt(bytes, offset, length, "font resource");
        BitmapFont font;
        std::vector<BitmapFont::Glyph> glyphs;
        if (!ReadFont(fnt, font, glyphs)) continue;
        FontFileReader::Attach(font, shared, std::move(glyphs));
        fonts.push_back(std::move(font));
      }
    }
    at += count * kNameInfoSize;
  }
  if (font_resources == 0) throw Fault("no fonts");
  return fonts;
}

}  // namespace

// In a font of 32 to 126 with default 63, code 200 fails the first turn and gives entry 31; so
// does -1. The pointer leads into the font's own list and must not outlive it.
const BitmapFont::Glyph* BitmapFont::GlyphOf(int code) const {
  for (int c : {code, default_char}) {
    if (c >= first_char && c <= last_char && static_cast<std::size_t>(c - first_char) < glyphs_.size())
      return &glyphs_[static_cast<std::size_t>(c - first_char)];
  }
  return nullptr;
}

bool BitmapFont::Ink(const Glyph& glyph, int x, int y) const {
  if (x < 0 || y < 0 || x >= glyph.width || y >= pixel_height || !bytes_) return false;
  // Bytes run down a column 8 pixels wide before the next column starts. With 13 rows, pixel (16,
  // 12) is in byte 2 * 13 + 12 = 38 of the bitmap; the top bit is the leftmost pixel.
  const std::size_t at = glyph.offset + static_cast<std::size_t>(x / 8) * static_cast<std::size_t>(pixel_height) +
                         static_cast<std::size_t>(y);
  if (at >= bytes_->size()) return false;
  return ((*bytes_)[at] & (0x80 >> (x % 8))) != 0;
}

std::vector<BitmapFont> ReadFontFile(std::span<const std::uint8_t> bytes, std::string* problem) {
  try {
    // Fonts read before a fault exist only inside Read, so none of them get out. Other exceptions,
    // such as a failed allocation, pass to the caller.
    std::vector<BitmapFont> fonts = Read(bytes);
    if (problem != nullptr) problem->clear();
    return fonts;
  } catch (const Fault& fault) {
    if (problem != nullptr) *problem = fault.what();
    return {};
  }
}

}  // namespace talmero
