/*
 * Converts between the fixed-length records of the settings and year files and the values the
 * programs use. Reading fills a zeroed buffer from the file and decodes it, so an empty settings
 * file or a missing year record comes out as zeros. Writing pads year values to their full nine
 * bytes, and EncodeSettings lays a fill byte under the whole record before placing the fields.
 * Record numbers count from 1.
 */
#include "common/settings.h"


#include "common/amount.h"
#include "common/bytes.h"
#include "platform/error.h"

namespace talmero {

// The ten colours are 16-bit integers packed from offset 0 to 19. Everything not decoded here,
// such as the printer codes, stays available in bytes.
SettingsRecord SettingsRecord::Decode(const std::array<std::uint8_t, kSettingsRecordLength>& bytes) {
  SettingsRecord record;
  record.bytes = bytes;
  const std::span<const std::uint8_t> b(bytes);
  record.NormalFore = GetInt16(b, 0);
  record.NormalBack = GetInt16(b, 2);
  record.TitleFore = GetInt16(b, 4);
  record.TitleBack = GetInt16(b, 6);
  record.MessageFore = GetInt16(b, 8);
  record.MessageBack = GetInt16(b, 10);
  record.ValueFore = GetInt16(b, 12);
  record.ValueBack = GetInt16(b, 14);
  record.Value2Fore = GetInt16(b, 16);
  record.Value2Back = GetInt16(b, 18);
  record.ProgramDir = GetText(b, kProgramDirOffset, kProgramDirWidth);
  return record;
}

int HighlightFore(const SettingsRecord& settings) { return settings.NormalFore == 15 ? 14 : 15; }

// Only the end is trimmed, so a blank inside a directory name survives.
std::string ProgramPathOf(const SettingsRecord& settings) {
  // Trailing blanks go; so do the zero bytes of a record that was never
  // written, which gives an empty path as an absent settings file should.
  std::string path = settings.ProgramDir;
  while (!path.empty() && (path.back() == ' ' || path.back() == '\0')) path.pop_back();
  return path;
}

SettingsRecord ReadSettingsRecord(FileSystem& files, OpenMode mode) {
  auto file = files.OpenRecords(kSettingsFile, mode, kSettingsRecordLength);
  std::array<std::uint8_t, kSettingsRecordLength> bytes{};
  file.Read(1, bytes);
  file.Close();
  return SettingsRecord::Decode(bytes);
}

std::array<std::uint8_t, kSettingsRecordLength> EncodeSettings(const SettingsContent& content) {
  std::array<std::uint8_t, kSettingsRecordLength> bytes{};
  // The fill has to come first, as it covers the whole record. It remains in the gaps between
  // fields, for instance bytes 90 to 93, because the code at 55 ends at 89 and the next starts at
  // 94.
  bytes.fill(content.fill);
  std::size_t at = 0;
  for (const int colour : content.colours) {
    // Ten colours of two bytes end at offset 20, where the first printer code begins; further ones
    // are ignored.
    if (at >= 20) break;
    PutInt16(bytes, at, colour);
    at += 2;
  }
  for (std::size_t i = 0; i < content.printer_codes.size() && i < kPrinterCodeOffsets.size(); ++i)
    PutText(bytes, static_cast<std::size_t>(kPrinterCodeOffsets[i]), kPrinterCodeWidth, content.printer_codes[i]);
  // The flag is a single byte at 514, between the code that ends at 513 and the one that starts at
  // 515.
  if (content.printer_flag) bytes[kPrinterFlagOffset] = static_cast<std::uint8_t>(*content.printer_flag);
  PutText(bytes, kProgramDirOffset, kProgramDirWidth, content.program_dir);
  return bytes;
}

namespace {
std::string YearRecordOf(const RecordImage& image, int record) {
  return GetText(image.Record<kYearRecordLength>(record), 0, kYearRecordLength);
}
}  // namespace

YearFile YearFile::Decode(const RecordImage& image) {
  return YearFile{YearRecordOf(image, 1), YearRecordOf(image, 2)};
}

YearFile YearFile::Read(RecordFile& year_file) { return Decode(RecordImage::ReadFirst(year_file, kRecords)); }

void YearFile::EncodeInto(RecordImage& image) const {
  std::array<std::uint8_t, kYearRecordLength> record{};
  PutText(record, 0, kYearRecordLength, YearLabel);
  image.Write(1, record);
  // The buffer can be used again because PutText blank-pads to all nine bytes, leaving nothing of
  // the label behind.
  PutText(record, 0, kYearRecordLength, StartDate);
  image.Write(2, record);
}

std::vector<std::uint8_t> YearFile::Bytes() const {
  RecordImage image(kYearRecordLength);
  EncodeInto(image);
  return std::move(image).Release();
}

std::string ReadYearRecord(RecordFile& year_file, int record) {
  // The zeros remain where the file has no data, so a record past its end reads as nine zero
  // bytes.
  std::array<std::uint8_t, kYearRecordLength> bytes{};
  year_file.Read(record, bytes);
  return GetText(bytes, 0, kYearRecordLength);
}

// Record 2 starts at byte 9. Writing it to an empty file leaves record 1 as nine zero bytes, which
// HoldsAccounts takes as no accounts.
void WriteYearRecord(RecordFile& year_file, int record, std::string_view value) {
  std::array<std::uint8_t, kYearRecordLength> bytes{};
  PutText(bytes, 0, kYearRecordLength, value);
  year_file.Write(record, bytes);
}

// The number is taken from the start of the label: "1990/91" counts, while "/91", blanks and zero
// bytes give 0.
bool HoldsAccounts(std::string_view year_label) { return NumericValue(year_label) != 0; }

}  // namespace talmero
