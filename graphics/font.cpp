#include "graphics/font.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "platform/cp437.h"
#include "platform/error.h"
#include "platform/files.h"
#include "graphics/chart_maths.h"
#include "graphics/font_file.h"
#include "graphics/paint_target.h"
#include "platform/drawing_module.h"

namespace talmero {

namespace {

// Pixel sizes of the fallback fonts 1 to 6.
constexpr std::array<int, kFontSlots> kFallbackSizes = {9, 12, 14, 17, 21, 27};

}  // namespace

// The fallback fonts are the drawing module's (DejaVu Sans Bold through
// fontconfig and FreeType), asked for only when a text in one is measured
// or drawn; the registered fonts are ours.
struct FontSet::Impl {
  std::vector<BitmapFont> registered;
  // The registered font of each position (an index into registered), or -1
  // for the fallback.
  std::array<int, kFontSlots> slots{-1, -1, -1, -1, -1, -1};

  const BitmapFont* Bitmap(int font) const {
    const int index = slots[Slot(font)];
    return index < 0 ? nullptr : &registered[static_cast<std::size_t>(index)];
  }
  static std::size_t Slot(int font) { return static_cast<std::size_t>(std::clamp(font, 1, kFontSlots) - 1); }
};

namespace {

// Walks the set pixels of a text in a registered font, row by row within
// each glyph: run(u, v, length) for each run of set pixels from (u, v)
// rightwards, u and v from the top left of the first cell. Returns the
// advance.
template <typename Run>
int ForEachRun(const BitmapFont& font, const std::vector<int>& codes, Run run) {
  int pen = 0;
  for (int code : codes) {
    const BitmapFont::Glyph* glyph = font.GlyphOf(code);
    if (glyph == nullptr) continue;
    for (int y = 0; y < font.pixel_height; ++y) {
      for (int x = 0; x < glyph->width;) {
        if (!font.Ink(*glyph, x, y)) {
          ++x;
          continue;
        }
        int end = x + 1;
        while (end < glyph->width && font.Ink(*glyph, end, y)) ++end;
        run(pen + x, y, end - x);
        x = end;
      }
    }
    pen += glyph->width;
  }
  return pen;
}

}  // namespace

FontSet::FontSet() : impl_(std::make_unique<Impl>()) {}
FontSet::~FontSet() = default;

int FontSet::RegisterFontFile(FileSystem& files, const std::string& name) {
  std::vector<std::uint8_t> bytes;
  try {
    if (!files.Exists(name)) return 0;
    std::unique_ptr<File> file = files.Open(name, OpenMode::kReadOnly);
    const std::uint64_t size = file->Size();
    if (size > kMaxFontFileBytes) return 0;
    bytes.resize(static_cast<std::size_t>(size));
    if (file->ReadAt(0, bytes) != bytes.size()) return 0;
    file->Close();
  } catch (const PlatformError&) {
    // A font file that cannot be read is no font file: the fallback draws.
    return 0;
  }
  return RegisterFontData(bytes);
}

int FontSet::RegisterFontData(std::span<const std::uint8_t> bytes) {
  std::vector<BitmapFont> fonts = ReadFontFile(bytes);
  for (BitmapFont& font : fonts) impl_->registered.push_back(std::move(font));
  return static_cast<int>(fonts.size());
}

int FontSet::registered() const { return static_cast<int>(impl_->registered.size()); }

const BitmapFont* FontSet::BitmapAt(int font) const { return impl_->Bitmap(font); }

int FontSet::LoadFontSet(std::string_view request) {
  impl_->slots.fill(-1);
  int filled = 0;
  std::size_t start = 0;
  while (start <= request.size() && filled < kFontSlots) {
    std::size_t end = request.find('/', start);
    if (end == std::string_view::npos) end = request.size();
    std::string_view entry = request.substr(start, end - start);
    while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
    while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
    if (!entry.empty()) {
      // "nK": registered font K, when there is one; the fallback otherwise.
      if (entry.size() >= 2 && entry.size() <= 6 && (entry[0] == 'n' || entry[0] == 'N') &&
          std::all_of(entry.begin() + 1, entry.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
        int number = 0;
        for (char ch : entry.substr(1)) number = number * 10 + (ch - '0');
        if (number >= 1 && number <= registered()) impl_->slots[static_cast<std::size_t>(filled)] = number - 1;
      }
      ++filled;
    }
    start = end + 1;
  }
  return filled;
}

void FontSet::SetTextMapping(int mapping) { mapping_ = mapping == kMapWindowsAnsi ? kMapWindowsAnsi : kMapPcCharacters; }

int FontSet::FallbackSize(int font) { return kFallbackSizes[static_cast<std::size_t>(std::clamp(font, 1, kFontSlots) - 1)]; }

std::string FontSet::ToUtf8(std::string_view text) const {
  if (mapping_ == kMapPcCharacters) return Cp437ToUtf8(text);
  std::string out;
  for (char byte : text) out += Utf8(byte == '\0' ? U' ' : Cp1252ToUnicode(static_cast<std::uint8_t>(byte)));
  return out;
}

int FontSet::FontCode(const BitmapFont& font, std::uint8_t byte) const {
  constexpr int kWindowsCharset = 0, kOemCharset = 255;
  if (byte == 0) byte = ' ';
  if (font.charset != kWindowsCharset && font.charset != kOemCharset) return byte;  // symbol fonts and others
  const char32_t character = mapping_ == kMapPcCharacters ? Cp437ToUnicode(byte) : Cp1252ToUnicode(byte);
  const std::optional<std::uint8_t> code =
      font.charset == kOemCharset ? UnicodeToCp437(character) : UnicodeToCp1252(character);
  return code ? *code : -1;
}

TextBox FontSet::MeasureBitmap(const BitmapFont& font, std::string_view text) const {
  std::vector<int> codes;
  for (char byte : text) codes.push_back(FontCode(font, static_cast<std::uint8_t>(byte)));
  TextBox box;
  box.height = font.pixel_height;
  bool any = false;
  box.width = ForEachRun(font, codes, [&](int u, int v, int length) {
    if (!any) box.ink = Rect{static_cast<double>(u), static_cast<double>(v), static_cast<double>(u + length),
                             static_cast<double>(v + 1)};
    any = true;
    box.ink.left = std::min(box.ink.left, static_cast<double>(u));
    box.ink.top = std::min(box.ink.top, static_cast<double>(v));
    box.ink.right = std::max(box.ink.right, static_cast<double>(u + length));
    box.ink.bottom = std::max(box.ink.bottom, static_cast<double>(v + 1));
  });
  return box;
}

TextBox FontSet::Measure(int font, std::string_view text) const {
  if (const BitmapFont* bitmap = impl_->Bitmap(font)) return MeasureBitmap(*bitmap, text);
  const TalmeroDrawing* draw = DrawingModule();
  if (draw == nullptr) return TextBox{};
  TalmeroTextMeasure extents{};
  const std::string utf8 = ToUtf8(text);
  draw->measure_text(FallbackSize(font), utf8.c_str(), &extents);
  TextBox box;
  box.width = extents.x_advance;
  const double ascent = Round(extents.ascent);
  box.height = ascent + Round(extents.descent);
  if (extents.width > 0 && extents.height > 0) {
    box.ink.left = std::floor(extents.x_bearing);
    box.ink.top = std::floor(ascent + extents.y_bearing);
    box.ink.right = std::ceil(extents.x_bearing + extents.width);
    box.ink.bottom = std::ceil(ascent + extents.y_bearing + extents.height);
  }
  return box;
}

Rect FontSet::InkOf(int font, double x, double y, std::string_view text, bool up) const {
  const Rect ink = Measure(font, text).ink;
  if (ink.empty()) return Rect{};
  if (!up) return Rect{x + ink.left, y + ink.top, x + ink.right, y + ink.bottom};
  // A point (u, v) of the unrotated text lands at (x + v, y - u).
  return Rect{x + ink.top, y - ink.right, x + ink.bottom, y - ink.left};
}

Rect FontSet::Draw(PaintTarget& target, int font, double x, double y, std::string_view text, bool up) const {
  const TalmeroDrawing* draw = target.draw;
  TalmeroCanvas* canvas = target.canvas;
  const double left = Round(x), top = Round(y);
  if (draw == nullptr || canvas == nullptr) return InkOf(font, left, top, text, up);
  if (const BitmapFont* bitmap = impl_->Bitmap(font)) {
    std::vector<int> codes;
    for (char byte : text) codes.push_back(FontCode(*bitmap, static_cast<std::uint8_t>(byte)));
    draw->save(canvas);
    // Reading upwards, a point (u, v) of the text lands at (x + v, y - u).
    if (up)
      draw->transform(canvas, 0, -1, 1, 0, left, top);
    else
      draw->transform(canvas, 1, 0, 0, 1, left, top);
    ForEachRun(*bitmap, codes, [&](int u, int v, int length) { draw->rectangle(canvas, u, v, length, 1); });
    draw->fill(canvas);
    draw->restore(canvas);
    return InkOf(font, left, top, text, up);
  }
  const std::string utf8 = ToUtf8(text);
  draw->show_text(canvas, FallbackSize(font), left, top, up ? 1 : 0, utf8.c_str());
  return InkOf(font, left, top, text, up);
}

}  // namespace talmero
