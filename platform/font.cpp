/*
 * Measures and draws single runs of text with cairo, using one shared bold face at six fixed pixel
 * sizes. Each FontSet holds scaled fonts for measuring, while drawing sets the same face, size and
 * options on the caller's context, so the two agree. Text bytes first become UTF-8 under the
 * current mapping, so the mapping must be set before measuring or drawing. Draw returns the inked
 * rectangle by way of InkOf, which moves or turns the box that Measure gives.
 */
#include "platform/font.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <unistd.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "platform/cp437.h"

namespace talmero {

namespace {

// Pixel sizes of the fallback fonts 1 to 6.
constexpr std::array<int, kFontSlots> kFallbackSizes = {9, 12, 14, 17, 21, 27};

// DejaVu Sans Bold where Debian's fonts-dejavu-core puts it, or where
// fontconfig finds it (or its nearest match).
std::string FindFallbackFile() {
  // The first readable path wins, and fontconfig is then never started.
  for (const char* known : {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                            "/usr/share/fonts/TTF/DejaVuSans-Bold.ttf", "/usr/share/fonts/dejavu/DejaVuSans-Bold.ttf"})
    if (::access(known, R_OK) == 0) return known;
  std::string path;
  if (FcInit()) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans:bold"));
    // Both substitutions must come before the match, which expects a completed pattern.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* file = nullptr;
    // The file string belongs to the match, so it is copied into path before the pattern is
    // destroyed.
    if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr)
      path = reinterpret_cast<const char*>(file);
    if (match != nullptr) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
  }
  return path;
}

// The fallback face, loaded once for the process: cairo keeps font faces
// in caches of its own beyond their last reference, so the FreeType face
// under it must live as long as the process.
cairo_font_face_t* FallbackFace() {
  static cairo_font_face_t* const face = [] {
    const std::string file = FindFallbackFile();
    FT_Library library = nullptr;
    FT_Face ft_face = nullptr;
    // Each step runs only if the one before succeeded; any failure falls through to the toy face.
    if (!file.empty() && FT_Init_FreeType(&library) == 0 && FT_New_Face(library, file.c_str(), 0, &ft_face) == 0)
      return cairo_ft_font_face_create_for_ft_face(ft_face, FT_LOAD_TARGET_MONO);
    // No font file at all: cairo's own sans face.
    return cairo_toy_font_face_create("sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  }();
  return face;
}

}  // namespace

// Owns the options and scaled fonts, but only borrows the process-wide face, which the destructor
// therefore leaves alone.
struct FontSet::Impl {
  cairo_font_face_t* cairo_face = nullptr;
  cairo_font_options_t* options = nullptr;
  std::array<cairo_scaled_font_t*, kFontSlots> scaled{};

  Impl() : cairo_face(FallbackFace()) {
    options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_matrix_t identity;
    cairo_matrix_init_identity(&identity);
    for (std::size_t i = 0; i < kFontSlots; ++i) {
      cairo_matrix_t size;
      cairo_matrix_init_scale(&size, kFallbackSizes[i], kFallbackSizes[i]);
      scaled[i] = cairo_scaled_font_create(cairo_face, &size, &identity, options);
    }
  }

  ~Impl() {
    for (cairo_scaled_font_t* font : scaled) cairo_scaled_font_destroy(font);
    cairo_font_options_destroy(options);
  }

  // Font numbers count from 1 and are clamped: 0 gives the first slot, 7 the sixth.
  cairo_scaled_font_t* Font(int font) const {
    return scaled[static_cast<std::size_t>(std::clamp(font, 1, kFontSlots) - 1)];
  }
};

FontSet::FontSet() : impl_(std::make_unique<Impl>()) {}
FontSet::~FontSet() = default;

int FontSet::RegisterFontFile(FileSystem& files, const std::string& name) {
  (void)files;
  (void)name;
  return 0;
}

// Counts the non-empty names between slashes, up to kFontSlots. For "a//b" the empty middle part
// is skipped and the result is 2; an empty request gives 0.
int FontSet::LoadFontSet(std::string_view request) {
  int filled = 0;
  std::size_t start = 0;
  while (start <= request.size() && filled < kFontSlots) {
    std::size_t end = request.find('/', start);
    if (end == std::string_view::npos) end = request.size();
    if (end > start) ++filled;  // no registered fonts: the fallback of this position
    start = end + 1;
  }
  return filled;
}

// Any value but kMapWindowsAnsi selects PC characters, so ToUtf8 has just two cases.
void FontSet::SetTextMapping(int mapping) { mapping_ = mapping == kMapWindowsAnsi ? kMapWindowsAnsi : kMapPcCharacters; }

int FontSet::FallbackSize(int font) { return kFallbackSizes[static_cast<std::size_t>(std::clamp(font, 1, kFontSlots) - 1)]; }

std::string FontSet::ToUtf8(std::string_view text) const {
  if (mapping_ == kMapPcCharacters) return Cp437ToUtf8(text);
  std::string out;
  // A zero byte becomes a space, as it would end the C string handed to cairo. The cast through
  // uint8_t keeps bytes above 127 from turning negative: 0xE9 becomes U+00E9.
  for (char byte : text) out += Utf8(byte == '\0' ? U' ' : static_cast<char32_t>(static_cast<std::uint8_t>(byte)));
  return out;
}

TextBox FontSet::Measure(int font, std::string_view text) const {
  cairo_scaled_font_t* scaled = impl_->Font(font);
  cairo_font_extents_t font_extents;
  cairo_scaled_font_extents(scaled, &font_extents);
  cairo_text_extents_t extents;
  const std::string utf8 = ToUtf8(text);
  cairo_scaled_font_text_extents(scaled, utf8.c_str(), &extents);
  TextBox box;
  // The advance includes trailing spaces, which the ink box does not.
  box.width = extents.x_advance;
  const double ascent = std::round(font_extents.ascent);
  box.height = ascent + std::round(font_extents.descent);
  // Text without ink, such as spaces, keeps the default ink box. Otherwise bearings, counted from
  // the baseline, are shifted to the box's top and rounded outwards: ascent 11, y_bearing -9 and
  // height 9 give top 2, bottom 11.
  if (extents.width > 0 && extents.height > 0) {
    box.ink.left = std::floor(extents.x_bearing);
    box.ink.top = std::floor(ascent + extents.y_bearing);
    box.ink.right = std::ceil(extents.x_bearing + extents.width);
    box.ink.bottom = std::ceil(ascent + extents.y_bearing + extents.height);
  }
  return box;
}

// With up set, ink from (1, 2) to (31, 11) at x 100, y 50 becomes left 102, top 19, right 111,
// bottom 49.
Rect FontSet::InkOf(int font, double x, double y, std::string_view text, bool up) const {
  const Rect ink = Measure(font, text).ink;
  if (ink.empty()) return Rect{};
  if (!up) return Rect{x + ink.left, y + ink.top, x + ink.right, y + ink.bottom};
  // A point (u, v) of the unrotated text lands at (x + v, y - u).
  return Rect{x + ink.top, y - ink.right, x + ink.bottom, y - ink.left};
}

Rect FontSet::Draw(_cairo* context, int font, double x, double y, std::string_view text, bool up) const {
  cairo_t* cr = context;
  cairo_scaled_font_t* scaled = impl_->Font(font);
  cairo_font_extents_t font_extents;
  cairo_scaled_font_extents(scaled, &font_extents);
  const std::string utf8 = ToUtf8(text);
  cairo_save(cr);
  cairo_set_font_face(cr, impl_->cairo_face);
  cairo_set_font_size(cr, FallbackSize(font));
  cairo_set_font_options(cr, impl_->options);
  // Moving to the rounded origin before turning makes the text pivot on that point. InkOf below
  // gets the same rounded values, so the returned rectangle matches the pixels.
  cairo_translate(cr, std::round(x), std::round(y));
  if (up) cairo_rotate(cr, -std::numbers::pi / 2);
  // Cairo places text by its baseline, while y names the top of the box, hence the step down by
  // the same rounded ascent as in Measure.
  cairo_move_to(cr, 0, std::round(font_extents.ascent));
  cairo_show_text(cr, utf8.c_str());
  cairo_restore(cr);
  return InkOf(font, std::round(x), std::round(y), text, up);
}

}  // namespace talmero
