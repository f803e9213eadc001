/*
 * Builds font files in memory, reads them back and compares the fonts with the plans they were
 * built from and with FreeType's reading of the same bytes. TwoFonts supplies the good file
 * throughout. The damage tests change copies of it, one at chosen places found through the
 * builder's layout and one at random, and check that faults give no fonts and that glyphs stay
 * inside the file.
 */
#include "graphics/font_file.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "graphics/testing/font_file_builder.h"

namespace talmero {
namespace {

using testing::BuildFontFile;
using testing::FontFileLayout;
using testing::FontPlan;
using testing::Rows;

// Two fonts: a version 2 font of 8 pixels in the Windows character set, and
// a version 3 font of 13 pixels in the PC's, with a glyph three bytes wide.
std::vector<FontPlan> TwoFonts() {
  // Fields left unset, such as the weight and the first and last character, keep the plan's
  // defaults; the first test expects 700, 32 and 126.
  FontPlan small;
  small.version = 0x200;
  small.face = "Test Sans";
  small.pixel_height = 8;
  small.ascent = 6;
  small.points = 8;
  small.glyphs['A'] = Rows({"..#..", ".#.#.", "#...#", "#####", "#...#", "#...#", ".....", "....."});
  small.glyphs['W'] = Rows({"#.......#", "#.......#", "#...#...#", "#..#.#..#", "#.#...#.#", "##.....##", ".........",
                            "........."});
  small.glyphs['?'] = Rows({".##.", "#..#", "..#.", ".#..", "....", ".#..", "....", "...."});
  small.glyphs[' '] = Rows({"...", "...", "...", "...", "...", "...", "...", "..."});

  FontPlan large;
  large.version = 0x300;
  large.face = "Test Serif";
  large.pixel_height = 13;
  large.ascent = 10;
  large.points = 12;
  large.weight = 400;
  large.charset = 255;
  // Each of the 256 codes has a table entry, so a code is also its entry's number; the damage
  // cases count on that.
  large.first_char = 0;
  large.last_char = 255;
  large.default_char = 0;
  large.blank_width = 6;
  // Each row sets pixels 0, 16 and y + 2, so all three byte columns are used: the diagonal goes
  // from pixel 7 in row 5 to pixel 8 in row 6, across the first byte boundary. No two rows are
  // alike, so a mixed-up row shows.
  std::vector<std::string> wide(13, std::string(17, '.'));
  for (int y = 0; y < 13; ++y) {
    wide[static_cast<std::size_t>(y)][0] = '#';
    wide[static_cast<std::size_t>(y)][16] = '#';
    wide[static_cast<std::size_t>(y)][static_cast<std::size_t>(y + 2)] = '#';
  }
  large.glyphs['M'] = wide;
  large.glyphs[156] = Rows({"..###..", ".#...#.", ".#.....", ".#.....", "####...", ".#.....", ".#.....", "#.....#",
                            "#######", ".......", ".......", ".......", "......."});
  large.glyphs[0] = Rows({"#####", "#...#", "#...#", "#...#", "#...#", "#...#", "#...#", "#...#", "#...#", "#####",
                          ".....", ".....", "....."});
  return {small, large};
}

// A glyph's pixels as rows of "#" and ".".
std::vector<std::string> PixelsOf(const BitmapFont& font, const BitmapFont::Glyph& glyph) {
  // Goes through Ink, the lookup that drawing uses, so a comparison checks both the glyph's offset
  // and the bit order.
  std::vector<std::string> rows;
  for (int y = 0; y < font.pixel_height; ++y) {
    std::string row;
    for (int x = 0; x < glyph.width; ++x) row += font.Ink(glyph, x, y) ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

// Every glyph's bitmap lies inside the bytes it was read from.
void ExpectGlyphsInside(const std::vector<BitmapFont>& fonts, std::size_t file_size) {
  // The ASSERT macros leave only this helper, not the test that calls it, so the caller carries on
  // after a failure. An empty list passes.
  for (const BitmapFont& font : fonts) {
    ASSERT_GE(font.pixel_height, 1);
    ASSERT_LE(font.pixel_height, kMaxFontPixels);
    ASSERT_EQ(font.glyphs().size(), static_cast<std::size_t>(font.last_char - font.first_char + 1));
    for (const BitmapFont::Glyph& glyph : font.glyphs()) {
      if (glyph.width == 0) continue;
      // One past the last byte, so it may equal the file size: 17 by 13 pixels give offset + 39.
      const std::size_t end =
          glyph.offset + static_cast<std::size_t>((glyph.width + 7) / 8) * static_cast<std::size_t>(font.pixel_height);
      ASSERT_LE(end, file_size);
    }
  }
}

TEST(FontFileTest, ReadsEveryFontWithItsMetricsWidthsAndBitmaps) {
  const std::vector<FontPlan> plans = TwoFonts();
  // A named resource type before the fonts is passed over.
  const std::vector<std::uint8_t> file = BuildFontFile(plans, nullptr, 4, true);
  // Starts non-empty to prove that a successful read clears the text.
  std::string problem = "untouched";
  const std::vector<BitmapFont> fonts = ReadFontFile(file, &problem);
  ASSERT_EQ(fonts.size(), 2u) << problem;
  EXPECT_EQ(problem, "");

  const BitmapFont& small = fonts[0];
  EXPECT_EQ(small.version, 0x200);
  EXPECT_EQ(small.face, "Test Sans");
  EXPECT_EQ(small.copyright, "Generated for the tests");
  EXPECT_EQ(small.pixel_height, 8);
  EXPECT_EQ(small.ascent, 6);
  EXPECT_EQ(small.points, 8);
  EXPECT_EQ(small.weight, 700);
  EXPECT_EQ(small.charset, 0);
  EXPECT_EQ(small.first_char, 32);
  EXPECT_EQ(small.last_char, 126);
  EXPECT_EQ(small.default_char, '?');
  EXPECT_EQ(small.break_char, ' ');
  EXPECT_EQ(small.maximum_width, 9);
  for (int code : {int{'A'}, int{'W'}, int{'?'}, int{' '}}) {
    const BitmapFont::Glyph* glyph = small.GlyphOf(code);
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(PixelsOf(small, *glyph), plans[0].glyphs.at(code)) << static_cast<char>(code);
  }
  EXPECT_EQ(small.GlyphOf('b')->width, 3);  // no glyph given: blank, of the blank width
  EXPECT_EQ(PixelsOf(small, *small.GlyphOf('b')), std::vector<std::string>(8, "..."));
  // Codes outside 32 to 126 are drawn as the default character.
  EXPECT_EQ(small.GlyphOf(200), small.GlyphOf('?'));
  EXPECT_EQ(small.GlyphOf(0), small.GlyphOf('?'));
  EXPECT_FALSE(small.Ink(*small.GlyphOf('A'), 5, 0));  // outside the glyph
  EXPECT_FALSE(small.Ink(*small.GlyphOf('A'), 2, 8));

  const BitmapFont& large = fonts[1];
  EXPECT_EQ(large.version, 0x300);
  EXPECT_EQ(large.face, "Test Serif");
  EXPECT_EQ(large.pixel_height, 13);
  EXPECT_EQ(large.charset, 255);
  EXPECT_EQ(large.weight, 400);
  EXPECT_EQ(large.glyphs().size(), 256u);
  for (int code : {int{'M'}, 156, 0}) EXPECT_EQ(PixelsOf(large, *large.GlyphOf(code)), plans[1].glyphs.at(code)) << code;
  EXPECT_EQ(large.GlyphOf('M')->width, 17);
  EXPECT_EQ(large.GlyphOf('x')->width, 6);
  ExpectGlyphsInside(fonts, file.size());
}

// FreeType reads the same files on its own; its glyphs must be ours.
TEST(FontFileTest, AgreesWithFreeTypeOnEveryGlyph) {
  const std::vector<std::uint8_t> file = BuildFontFile(TwoFonts(), nullptr, 9);
  const std::vector<BitmapFont> fonts = ReadFontFile(file);
  ASSERT_EQ(fonts.size(), 2u);
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    const BitmapFont& font = fonts[i];
    FT_Face face = nullptr;
    // FreeType reads from file.data() without copying, so the bytes must stay in place until
    // FT_Done_Face. The index i picks the font within the file, which also checks that both
    // readers keep the same order.
    ASSERT_EQ(FT_New_Memory_Face(library, file.data(), static_cast<FT_Long>(file.size()), static_cast<FT_Long>(i), &face),
              0);
    EXPECT_EQ(face->num_faces, 2);
    EXPECT_EQ(std::string(face->family_name), font.face);
    ASSERT_EQ(FT_Select_Size(face, 0), 0);
    for (int code = font.first_char; code <= font.last_char; ++code) {
      // FreeType numbers the glyphs from 1 at the font's first character.
      ASSERT_EQ(FT_Load_Glyph(face, static_cast<FT_UInt>(code - font.first_char + 1), FT_LOAD_DEFAULT), 0) << code;
      const FT_Bitmap& bitmap = face->glyph->bitmap;
      // Taken by position rather than through GlyphOf, whose default character could stand in for
      // a missing glyph.
      const BitmapFont::Glyph& glyph = font.glyphs()[static_cast<std::size_t>(code - font.first_char)];
      ASSERT_EQ(static_cast<int>(bitmap.width), glyph.width) << code;
      ASSERT_EQ(static_cast<int>(bitmap.rows), font.pixel_height) << code;
      for (int y = 0; y < font.pixel_height; ++y)
        for (int x = 0; x < glyph.width; ++x) {
          // FreeType lays a bitmap out row by row, pitch bytes apart, while the file stores it
          // column by column: x = 16, y = 1 is byte pitch + 2 here. The top bit is the leftmost
          // pixel in both.
          const std::uint8_t byte = bitmap.buffer[y * bitmap.pitch + x / 8];
          ASSERT_EQ((byte & (0x80 >> (x % 8))) != 0, font.Ink(glyph, x, y)) << code << " at " << x << "," << y;
        }
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
}

TEST(FontFileTest, PassesOverFontsItCannotDraw) {
  std::vector<FontPlan> plans = TwoFonts();
  FontPlan vector_font = plans[0];
  vector_font.face = "Vector";
  vector_font.vector = true;
  // Placed between the two others, so that the font after it shows the walk goes on.
  plans.insert(plans.begin() + 1, vector_font);
  const std::vector<BitmapFont> fonts = ReadFontFile(BuildFontFile(plans));
  ASSERT_EQ(fonts.size(), 2u);
  EXPECT_EQ(fonts[0].face, "Test Sans");
  EXPECT_EQ(fonts[1].face, "Test Serif");
}

// Writes the low byte first, as the reader expects: 0x250 becomes 50 02. Both bytes must already
// exist, since the vector is not grown.
void Put16(std::vector<std::uint8_t>& bytes, std::size_t at, unsigned value) {
  bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}
void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  Put16(bytes, at, value & 0xFFFF);
  Put16(bytes, at + 2, value >> 16);
}

TEST(FontFileTest, DamagedFilesGiveNoFontsAtAll) {
  FontFileLayout layout;
  const std::vector<std::uint8_t> good = BuildFontFile(TwoFonts(), &layout);
  const std::size_t second = layout.fonts[1];  // the version 3 font
  // Entries are 6 bytes, a width and then an offset, and the font starts at code 0, so the entry
  // of M, code 77, lies 462 bytes in.
  const std::size_t table3 = second + 148;     // its character table
  using Damage = std::function<void(std::vector<std::uint8_t>&)>;
  // Each case damages its own copy of the good file. Lambdas with [&] refer to layout and the
  // offsets above, so they must run while those are in scope.
  const struct {
    const char* what;
    Damage damage;
  } cases[] = {
      {"no MZ signature", [](auto& b) { b[0] = 'X'; }},
      {"NE header past the end", [](auto& b) { Put32(b, 0x3C, static_cast<std::uint32_t>(b.size() - 10)); }},
      {"NE header offset far beyond", [](auto& b) { Put32(b, 0x3C, 0xFFFFFFF0u); }},
      {"no NE signature", [&](auto& b) { b[layout.ne + 1] = 'X'; }},
      {"no resource table", [&](auto& b) { Put16(b, layout.ne + 0x24, 0); }},
      {"resource table past the end", [&](auto& b) { Put16(b, layout.ne + 0x24, 0xFFFF); }},
      {"impossible alignment", [&](auto& b) { Put16(b, layout.resource_table, 40); }},
      {"more fonts than the table holds", [&](auto& b) { Put16(b, layout.font_list - 6, 0xFFFF); }},
      {"no end to the types", [&](auto& b) { std::fill(b.begin() + static_cast<long>(layout.resource_table + 2), b.end(), 0x80); }},
      {"font resource past the end", [&](auto& b) { Put16(b, layout.font_list + 12, 0xFFFF); }},
      {"font resource longer than the file", [&](auto& b) { Put16(b, layout.font_list + 12 + 2, 0x7FFF); }},
      {"font resource too short for its header", [&](auto& b) { Put16(b, layout.font_list + 12 + 2, 1); }},
      {"unknown font version", [&](auto& b) { Put16(b, second, 0x250); }},
      {"font height 0", [&](auto& b) { Put16(b, second + 88, 0); }},
      {"font taller than drawable", [&](auto& b) { Put16(b, second + 88, 300); }},
      {"first character after the last", [&](auto& b) { b[second + 95] = 200, b[second + 96] = 100; }},
      {"base line below the cell", [&](auto& b) { Put16(b, second + 74, 14); }},
      {"typeface name outside the font", [&](auto& b) { Put32(b, second + 105, 0x10000000); }},
      {"typeface name without an end", [&](auto& b) {
         // Points the name at the file's last byte and makes that byte non-zero, so the text meets
         // no zero before the end. This needs the second font to run to the end of the file.
         Put32(b, second + 105, static_cast<std::uint32_t>(b.size() - second - 1));
         b.back() = 'x';
       }},
      {"glyph wider than drawable", [&](auto& b) { Put16(b, table3 + 6 * 'M', 4000); }},
      {"glyph bitmap outside the font", [&](auto& b) { Put32(b, table3 + 6 * 'M' + 2, 0x00FFFFFF); }},
      {"glyph bitmap running over the end", [&](auto& b) {
         // The bitmap of M needs 3 * 13 = 39 bytes but starts 20 before the end, so its start is
         // inside and its end is not.
         Put32(b, table3 + 6 * 'M' + 2, static_cast<std::uint32_t>(b.size() - second - 20));
       }},
      {"version 2 glyph offset outside the font", [&](auto& b) { Put16(b, layout.fonts[0] + 118 + 4 * ('A' - 32) + 2, 0xFFF0); }},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> bytes = good;
    c.damage(bytes);
    std::string problem;
    // A fault in the second font must also take away the first, which was read without trouble.
    EXPECT_TRUE(ReadFontFile(bytes, &problem).empty()) << c.what;
    EXPECT_NE(problem, "") << c.what;
  }
  // Cut anywhere, the file gives no fonts (the last font runs to the end).
  for (std::size_t length = 0; length < good.size(); ++length)
    ASSERT_TRUE(ReadFontFile(std::span(good).first(length)).empty()) << length;
  EXPECT_TRUE(ReadFontFile({}).empty());
}

TEST(FontFileTest, RandomDamageNeverReadsOutsideTheFile) {
  const std::vector<std::uint8_t> good = BuildFontFile(TwoFonts(), nullptr, 1);
  std::mt19937 random(1991);
  std::uniform_int_distribution<std::size_t> position(0, good.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::uint8_t> bytes = good;
    // Gives 1 to 4 changes. The round's parity is used again below, so rounds with 1 or 3 changes
    // stay within the first 700 bytes and those with 2 or 4 reach anywhere.
    const int changes = 1 + round % 4;
    for (int i = 0; i < changes; ++i) {
      // Mostly in the headers and tables, where damage matters.
      const std::size_t at = round % 2 == 0 ? position(random) % 700 : position(random);
      // The new value may equal the old one or land in a pixel, so a round can still give fonts.
      bytes[at] = static_cast<std::uint8_t>(byte(random));
    }
    const std::vector<BitmapFont> fonts = ReadFontFile(bytes);
    // Either outcome is accepted, no fonts or some; what counts is that the fonts returned keep
    // their glyphs inside.
    ExpectGlyphsInside(fonts, bytes.size());
    // The bottom row holds the last byte of each column, so this reaches the far end of each
    // bitmap. The value is dropped because damaged pixels have none to expect.
    for (const BitmapFont& font : fonts)
      for (const BitmapFont::Glyph& glyph : font.glyphs())
        for (int x = 0; x < glyph.width; ++x) (void)font.Ink(glyph, x, font.pixel_height - 1);
  }
}

}  // namespace
}  // namespace talmero
