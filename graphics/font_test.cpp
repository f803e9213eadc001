#include "graphics/font.h"

#include <gtest/gtest.h>

#include <set>

#include "graphics/font_file.h"
#include "graphics/paint_target.h"
#include "platform/drawing_module.h"
#include "graphics/testing/font_file_builder.h"
#include "platform/testing/test_machine.h"

namespace talmero {
namespace {

using testing::BuildFontFile;
using testing::FontPlan;
using testing::Rows;
using testing::TestMachine;

// A font in the Windows character set with "A", "B" and the pound sign (163),
// and one in the PC's with its pound sign at 156 and a default character.
std::vector<FontPlan> Fonts() {
  FontPlan windows;
  windows.face = "Windows";
  windows.pixel_height = 5;
  windows.ascent = 4;
  windows.glyphs['A'] = Rows({".#.", "#.#", "###", "#.#", "..."});
  windows.glyphs['B'] = Rows({"##.", "#.#", "##.", "###", "..."});
  windows.glyphs[163] = Rows({".##", ".#.", "###", "###", "..."});
  windows.glyphs['?'] = Rows({"##", ".#", "#.", "..", "#."});
  windows.last_char = 255;
  FontPlan oem;
  oem.face = "PC";
  oem.charset = 255;
  oem.pixel_height = 6;
  oem.ascent = 5;
  oem.first_char = 0;
  oem.last_char = 255;
  oem.default_char = 0;
  oem.glyphs[0] = Rows({"####", "#..#", "#..#", "#..#", "####", "...."});
  oem.glyphs[156] = Rows({"..##.", ".#...", "####.", ".#...", "#####", "....."});
  return {windows, oem};
}

// A white surface that a text is drawn on in red; the red pixels as rows.
class Surface {
 public:
  Surface() : pixels_(kWidth * kHeight, 0xFFFFFFFFu) {
    target_.draw = DrawingModule();
    target_.canvas = target_.draw->canvas_open(pixels_.data(), kWidth, kHeight);
    target_.draw->set_source_rgb(target_.canvas, 1, 0, 0);
  }
  ~Surface() { Close(); }
  PaintTarget& cr() { return target_; }
  bool Red(int x, int y) {
    Close();
    return (pixels_[static_cast<std::size_t>(y * kWidth + x)] & 0xFFFFFF) == 0xFF0000;
  }
  // The red pixels of a rectangle as rows of "#" and ".".
  std::vector<std::string> Rows(int left, int top, int width, int height) {
    std::vector<std::string> rows;
    for (int y = top; y < top + height; ++y) {
      std::string row;
      for (int x = left; x < left + width; ++x) row += Red(x, y) ? '#' : '.';
      rows.push_back(row);
    }
    return rows;
  }
  int RedCount() {
    int count = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) count += Red(x, y);
    return count;
  }
  static constexpr int kWidth = 80, kHeight = 60;

 private:
  // The drawing ends when the pixels are first looked at.
  void Close() {
    if (target_.canvas == nullptr) return;
    target_.draw->canvas_close(target_.canvas);
    target_.canvas = nullptr;
  }
  std::vector<std::uint32_t> pixels_;
  PaintTarget target_;
};

TEST(FontSetTest, RegisteredFontsDrawTheirOwnBitmaps) {
  TestMachine tm;
  tm.WriteFile("helvb.fon", BuildFontFile(Fonts()));  // found whatever the case of its name
  FontSet fonts;
  EXPECT_EQ(fonts.RegisterFontFile(tm.files(), "HELVB.FON"), 2);
  // Positions from the request: font 2 first, then font 1; a number
  // without a font, an entry that is no number, and the positions without an
  // entry get the fallback.
  EXPECT_EQ(fonts.LoadFontSet(" n2 /N1/n3/x"), 4);
  ASSERT_NE(fonts.BitmapAt(1), nullptr);
  ASSERT_NE(fonts.BitmapAt(2), nullptr);
  EXPECT_EQ(fonts.BitmapAt(1)->face, "PC");
  EXPECT_EQ(fonts.BitmapAt(2)->face, "Windows");
  for (int position = 3; position <= 6; ++position) EXPECT_EQ(fonts.BitmapAt(position), nullptr) << position;

  // "AB" side by side from the top left of the first cell, in the colour of
  // the drawing; nothing else is touched.
  Surface surface;
  const Rect ink = fonts.Draw(surface.cr(), 2, 10, 20, "AB", false);
  EXPECT_EQ(surface.Rows(10, 20, 6, 5), Rows({".#.##.", "#.##.#", "#####.", "#.####", "......"}));
  EXPECT_EQ(surface.RedCount(), 17);
  EXPECT_EQ(ink, (Rect{10, 20, 16, 24}));
  const TextBox box = fonts.Measure(2, "AB");
  EXPECT_EQ(box.width, 6);
  EXPECT_EQ(box.height, 5);
  EXPECT_EQ(box.ink, (Rect{0, 0, 6, 4}));
  EXPECT_EQ(fonts.InkOf(2, 10, 20, "AB", false), ink);
  EXPECT_EQ(fonts.Measure(2, "  ").ink, Rect{});  // blanks have no ink

  // Reading upwards from (40, 50): the first row of the cell runs up the
  // column x = 40, the text's start at the bottom.
  Surface up;
  const Rect up_ink = fonts.Draw(up.cr(), 2, 40, 50, "AB", true);
  EXPECT_EQ(up.Rows(40, 44, 5, 6), Rows({".#.#.", "#.##.", "####.", ".###.", "#.#..", ".###."}));
  EXPECT_EQ(up.RedCount(), 17);
  EXPECT_EQ(up_ink, (Rect{40, 44, 44, 50}));
}

TEST(FontSetTest, TextBytesReachEachFontInItsOwnCharacterSet) {
  FontSet fonts;
  ASSERT_EQ(fonts.RegisterFontData(BuildFontFile(Fonts())), 2);
  fonts.LoadFontSet("n1/n2");
  const std::vector<std::string> windows_pound = Rows({".##", ".#.", "###", "###", "..."});
  const std::vector<std::string> pc_pound = Rows({"..##.", ".#...", "####.", ".#...", "#####", "....."});
  const struct {
    int mapping;
    const char* text;  // the pound sign in that mapping
  } mappings[] = {{kMapPcCharacters, "\x9c"}, {kMapWindowsAnsi, "\xa3"}};
  for (const auto& m : mappings) {
    fonts.SetTextMapping(m.mapping);
    Surface a, b;
    fonts.Draw(a.cr(), 1, 0, 0, m.text, false);
    fonts.Draw(b.cr(), 2, 0, 0, m.text, false);
    EXPECT_EQ(a.Rows(0, 0, 3, 5), windows_pound) << m.mapping;
    EXPECT_EQ(b.Rows(0, 0, 5, 6), pc_pound) << m.mapping;
  }
  // A character the font's set lacks, or a code beyond the font's last,
  // draws as its default character: the box drawing corner of the PC set has
  // no place among the Windows characters.
  fonts.SetTextMapping(kMapPcCharacters);
  Surface missing;
  fonts.Draw(missing.cr(), 1, 0, 0, "\xC9", false);
  EXPECT_EQ(missing.Rows(0, 0, 2, 5), Rows({"##", ".#", "#.", "..", "#."}));
  EXPECT_EQ(fonts.Measure(1, "\xC9").width, 2);
}

TEST(FontSetTest, WithoutAGoodFileTheFallbackDraws) {
  TestMachine tm;
  const std::vector<std::uint8_t> good = BuildFontFile(Fonts());
  tm.WriteFile("CUT.FON", std::vector<std::uint8_t>(good.begin(), good.end() - 40));
  std::vector<std::uint8_t> damaged = good;
  damaged[0x40] = 'X';  // no NE header
  tm.WriteFile("BAD.FON", damaged);
  tm.WriteFile("EMPTY.FON", std::vector<std::uint8_t>{});
  FontSet fonts;
  for (const char* name : {"ABSENT.FON", "CUT.FON", "BAD.FON", "EMPTY.FON"})
    EXPECT_EQ(fonts.RegisterFontFile(tm.files(), name), 0) << name;
  EXPECT_EQ(fonts.registered(), 0);
  EXPECT_EQ(fonts.LoadFontSet("n1/n2/n3/n4/n5/n6"), 6);
  for (int position = 1; position <= 6; ++position) EXPECT_EQ(fonts.BitmapAt(position), nullptr);
  Surface surface;
  EXPECT_FALSE(fonts.Draw(surface.cr(), 2, 5, 5, "Total", false).empty());
  EXPECT_GT(surface.RedCount(), 20);

  // A good file registered later is numbered on from the ones before.
  EXPECT_EQ(fonts.RegisterFontData(good), 2);
  EXPECT_EQ(fonts.RegisterFontData(good), 2);
  EXPECT_EQ(fonts.registered(), 4);
  fonts.LoadFontSet("n4");
  ASSERT_NE(fonts.BitmapAt(1), nullptr);
  EXPECT_EQ(fonts.BitmapAt(1)->face, "PC");
}

}  // namespace
}  // namespace talmero
