// The settings file config.dat and the year file YEAR.dta.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/record_image.h"
#include "platform/files.h"

namespace talmero {

inline constexpr char kSettingsFile[] = "config.dat";
inline constexpr int kSettingsRecordLength = 627;
inline constexpr char kYearFile[] = "YEAR.dta";
inline constexpr int kYearRecordLength = 9;
inline constexpr int kProgramDirOffset = 585;
inline constexpr int kProgramDirWidth = 40;
// The main program's printer settings, which the utilities only carry: a
// one-byte flag and 14 printer code texts of 35 bytes each.
inline constexpr int kPrinterFlagOffset = 514;
inline constexpr int kPrinterCodeWidth = 35;
inline constexpr std::array<int, 14> kPrinterCodeOffsets = {20,  55,  94,  129, 234, 269, 304,
                                                            339, 374, 409, 444, 479, 515, 550};

// Record 1 of config.dat. The whole 627 bytes are kept as read; the fields
// are decoded from them. The utilities never write it.
struct SettingsRecord {
  std::array<std::uint8_t, kSettingsRecordLength> bytes{};
  int NormalFore = 0, NormalBack = 0;
  int TitleFore = 0, TitleBack = 0;
  int MessageFore = 0, MessageBack = 0;
  int ValueFore = 0, ValueBack = 0;
  int Value2Fore = 0, Value2Back = 0;
  std::string ProgramDir;  // the 40 bytes as stored

  static SettingsRecord Decode(const std::array<std::uint8_t, kSettingsRecordLength>& bytes);
};

// 14 when NormalFore is 15, otherwise 15.
int HighlightFore(const SettingsRecord& settings);
// ProgramDir without its trailing blanks (empty when all blank or never
// written).
std::string ProgramPathOf(const SettingsRecord& settings);

// Reads config.dat record 1. Opened for reading and writing (as ReadSettings
// opens it), an absent file is created empty and gives all zeros; opened for
// reading only, an absent file is a failure.
SettingsRecord ReadSettingsRecord(FileSystem& files, OpenMode mode = OpenMode::kReadWrite);

// What a new config.dat is made of (the demo set, the tests' sets): the
// fields given, the fill byte everywhere else.
struct SettingsContent {
  std::vector<int> colours;                // up to ten, in record order from NormalFore
  std::vector<std::string> printer_codes;  // PrinterCodes 1, 2, ... (those not given keep the fill)
  std::optional<char> printer_flag;
  std::string program_dir;
  std::uint8_t fill = ' ';
};
std::array<std::uint8_t, kSettingsRecordLength> EncodeSettings(const SettingsContent& content);

// The year file YEAR.dta, both records.
struct YearFile {
  static constexpr int kRecords = 2;
  std::string YearLabel;  // record 1, 9 bytes as stored (zero bytes past the end)
  std::string StartDate;  // record 2, likewise

  static YearFile Decode(const RecordImage& image);
  // Records 1 and 2 of the file; nothing behind them is read.
  static YearFile Read(RecordFile& year_file);
  // Both records written whole into image (each value left-aligned, blank
  // padded to 9 bytes); whatever the image holds behind them stays.
  void EncodeInto(RecordImage& image) const;
  // A new file of the two records.
  std::vector<std::uint8_t> Bytes() const;
};
// Record n (1 or 2), 9 bytes as stored (zero bytes past the end).
std::string ReadYearRecord(RecordFile& year_file, int record);
// Record n := value left-aligned, blank padded to 9 bytes, written in place.
void WriteYearRecord(RecordFile& year_file, int record, std::string_view value);
// The data test: a year label whose numeric value is not 0.
bool HoldsAccounts(std::string_view year_label);

}  // namespace talmero
