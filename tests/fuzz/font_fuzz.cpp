// Fuzz target: the reader of Windows bitmap font files (.FON), given any
// bytes, and every pixel of every glyph of the fonts it accepts.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "graphics/font_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string problem;
  const auto fonts = talmero::ReadFontFile(std::span<const std::uint8_t>(data, size), &problem);
  // Enough pixels to touch every bitmap byte of a small file, not so many
  // that one large font holds the fuzzer up.
  long budget = 1 << 20;
  for (const talmero::BitmapFont& font : fonts) {
    for (int code = 0; code < 256; ++code) {
      const talmero::BitmapFont::Glyph* glyph = font.GlyphOf(code);
      if (glyph == nullptr) continue;
      for (int y = -1; y <= font.pixel_height && budget > 0; ++y)
        for (int x = -1; x <= glyph->width && budget > 0; ++x, --budget) (void)font.Ink(*glyph, x, y);
    }
  }
  return 0;
}
