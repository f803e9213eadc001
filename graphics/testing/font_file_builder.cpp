#include "graphics/testing/font_file_builder.h"

#include <stdexcept>

namespace talmero::testing {

namespace {

class Writer {
 public:
  std::vector<std::uint8_t> bytes;
  std::size_t size() const { return bytes.size(); }
  void U8(unsigned v) { bytes.push_back(static_cast<std::uint8_t>(v)); }
  void U16(unsigned v) {
    U8(v & 0xFF);
    U8((v >> 8) & 0xFF);
  }
  void U32(std::uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void Text(const std::string& text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) U8(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
  }
  void Zero(std::size_t count) { bytes.insert(bytes.end(), count, 0); }
  void Align(unsigned shift) {
    while (bytes.size() % (std::size_t{1} << shift) != 0) U8(0);
  }
  void Put16(std::size_t at, unsigned v) {
    bytes[at] = static_cast<std::uint8_t>(v & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
  }
  void Put32(std::size_t at, std::uint32_t v) {
    Put16(at, v & 0xFFFF);
    Put16(at + 2, v >> 16);
  }
};

int WidthOf(const FontPlan& plan, int code) {
  const auto it = plan.glyphs.find(code);
  if (it == plan.glyphs.end()) return plan.blank_width;
  return it->second.empty() ? 0 : static_cast<int>(it->second[0].size());
}

// One FNT font.
std::vector<std::uint8_t> Fnt(const FontPlan& plan) {
  const bool v3 = plan.version == 0x300;
  const int count = plan.last_char - plan.first_char + 1;
  const std::size_t header = v3 ? 148 : 118;
  const std::size_t entry = v3 ? 6 : 4;
  const std::size_t face_at = header + entry * static_cast<std::size_t>(count + 1);
  const std::size_t bits_at = face_at + plan.face.size() + 1;

  int widest = 0, total = 0;
  for (int c = plan.first_char; c <= plan.last_char; ++c) {
    widest = std::max(widest, WidthOf(plan, c));
    total += WidthOf(plan, c);
  }

  Writer w;
  w.U16(static_cast<unsigned>(plan.version));
  w.U32(0);  // size, filled in below
  w.Text("Generated for the tests", 60);
  w.U16(plan.vector ? 1 : 0);  // type: raster
  w.U16(static_cast<unsigned>(plan.points));
  w.U16(96);  // vertical resolution
  w.U16(96);  // horizontal resolution
  w.U16(static_cast<unsigned>(plan.ascent));
  w.U16(0);  // internal leading
  w.U16(0);  // external leading
  w.U8(0);   // italic
  w.U8(0);   // underline
  w.U8(0);   // strike-out
  w.U16(static_cast<unsigned>(plan.weight));
  w.U8(static_cast<unsigned>(plan.charset));
  w.U16(0);  // pixel width: proportional
  w.U16(static_cast<unsigned>(plan.pixel_height));
  w.U8(0x21);  // pitch and family: variable pitch, Swiss
  w.U16(static_cast<unsigned>(count > 0 ? total / count : 0));
  w.U16(static_cast<unsigned>(widest));
  w.U8(static_cast<unsigned>(plan.first_char));
  w.U8(static_cast<unsigned>(plan.last_char));
  w.U8(static_cast<unsigned>(plan.default_char - plan.first_char));
  w.U8(static_cast<unsigned>(plan.first_char <= ' ' ? ' ' - plan.first_char : 0));  // break character
  w.U16(static_cast<unsigned>((widest + 7) / 8));  // width bytes
  w.U32(0);  // device
  w.U32(static_cast<std::uint32_t>(face_at));
  w.U32(0);  // bits pointer
  w.U32(static_cast<std::uint32_t>(bits_at));
  w.U8(0);  // reserved
  if (v3) {
    w.U32(0x0002);  // flags: proportional
    w.U16(0);
    w.U16(0);
    w.U16(0);
    w.U32(0);  // colour pointer
    w.Zero(16);
  }
  if (w.size() != header) throw std::logic_error("FNT header of the wrong size");

  // The character table, then the face name, then the bitmaps.
  std::vector<std::uint8_t> bits;
  std::vector<std::pair<int, std::size_t>> table;
  for (int c = plan.first_char; c <= plan.last_char + 1; ++c) {
    const int width = c <= plan.last_char ? WidthOf(plan, c) : 0;
    table.emplace_back(width, bits_at + bits.size());
    if (c > plan.last_char) break;
    const int columns = (width + 7) / 8;
    const auto it = plan.glyphs.find(c);
    for (int col = 0; col < columns; ++col) {
      for (int row = 0; row < plan.pixel_height; ++row) {
        std::uint8_t byte = 0;
        if (it != plan.glyphs.end() && row < static_cast<int>(it->second.size())) {
          const std::string& line = it->second[static_cast<std::size_t>(row)];
          for (int bit = 0; bit < 8; ++bit) {
            const std::size_t x = static_cast<std::size_t>(col * 8 + bit);
            if (x < line.size() && line[x] == '#') byte = static_cast<std::uint8_t>(byte | (0x80 >> bit));
          }
        }
        bits.push_back(byte);
      }
    }
  }
  for (const auto& [width, offset] : table) {
    w.U16(static_cast<unsigned>(width));
    if (v3)
      w.U32(static_cast<std::uint32_t>(offset));
    else
      w.U16(static_cast<unsigned>(offset));
  }
  w.Text(plan.face, plan.face.size() + 1);
  w.bytes.insert(w.bytes.end(), bits.begin(), bits.end());
  w.Put32(2, static_cast<std::uint32_t>(w.size()));
  return w.bytes;
}

}  // namespace

std::vector<std::string> Rows(std::initializer_list<const char*> rows) { return std::vector<std::string>(rows.begin(), rows.end()); }

std::vector<std::uint8_t> BuildFontFile(const std::vector<FontPlan>& fonts, FontFileLayout* layout, unsigned shift,
                                        bool with_named_type) {
  std::vector<std::vector<std::uint8_t>> resources;
  for (const FontPlan& plan : fonts) resources.push_back(Fnt(plan));

  // The font directory: the number of fonts, then each font's number and the
  // start of its header, its device name and its face name.
  Writer dir;
  dir.U16(static_cast<unsigned>(fonts.size()));
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    dir.U16(static_cast<unsigned>(i + 1));
    dir.bytes.insert(dir.bytes.end(), resources[i].begin(), resources[i].begin() + 113);
    dir.U8(0);
    dir.Text(fonts[i].face, fonts[i].face.size() + 1);
  }

  Writer w;
  // MZ stub: the signature and, at 0x3C, where the NE header starts.
  w.Text("MZ", 2);
  w.Zero(0x3C - 2);
  w.U32(0x40);
  FontFileLayout l;
  l.shift = shift;
  l.ne = w.size();
  // NE header, 64 bytes; only the tables it points to matter here.
  w.Text("NE", 2);
  w.U8(5);
  w.U8(10);
  w.Zero(0x24 - 4);
  const std::size_t table_offset_at = w.size();
  w.U16(0);  // resource table, filled in below
  w.U16(0);  // resident names
  w.Zero(0x36 - 0x28);
  w.U8(2);  // Windows
  w.Zero(0x3E - 0x37);
  w.U16(0x300);  // expected Windows version
  l.resource_table = w.size();
  w.Put16(table_offset_at, static_cast<unsigned>(l.resource_table - l.ne));

  // Resource table: shift, the types with their entries, the end mark, the
  // names of named types.
  w.U16(shift);
  std::size_t named_type_at = 0;
  if (with_named_type) {
    named_type_at = w.size();
    w.U16(0);  // offset of the name, filled in below
    w.U16(1);
    w.U32(0);
    w.Zero(12);  // one entry, pointing nowhere in particular
  }
  w.U16(0x8007);  // font directory
  w.U16(1);
  w.U32(0);
  const std::size_t dir_entry = w.size();
  w.Zero(12);
  w.U16(0x8008);  // fonts
  w.U16(static_cast<unsigned>(fonts.size()));
  w.U32(0);
  l.font_list = w.size();
  w.Zero(12 * fonts.size());
  w.U16(0);
  if (with_named_type) {
    w.Put16(named_type_at, static_cast<unsigned>(w.size() - l.resource_table));
    w.U8(5);
    w.Text("EXTRA", 5);
  }
  w.U8(0);
  const std::size_t resident_names = w.size();
  w.Put16(table_offset_at + 2, static_cast<unsigned>(resident_names - l.ne));
  w.U8(7);
  w.Text("FONTLIB", 7);
  w.U16(0);
  w.U8(0);

  auto place = [&](std::size_t entry, const std::vector<std::uint8_t>& data, int id) {
    w.Align(shift);
    const std::size_t at = w.size();
    w.bytes.insert(w.bytes.end(), data.begin(), data.end());
    w.Align(shift);
    w.Put16(entry, static_cast<unsigned>(at >> shift));
    w.Put16(entry + 2, static_cast<unsigned>((w.size() - at) >> shift));
    w.Put16(entry + 4, 0x1C30);  // moveable, pure, discardable
    w.Put16(entry + 6, 0x8000u | static_cast<unsigned>(id));
    return at;
  };
  place(dir_entry, dir.bytes, 1);
  for (std::size_t i = 0; i < resources.size(); ++i)
    l.fonts.push_back(place(l.font_list + 12 * i, resources[i], static_cast<int>(i + 1)));
  if (layout != nullptr) *layout = l;
  return w.bytes;
}

}  // namespace talmero::testing
