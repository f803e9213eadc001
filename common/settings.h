// The settings file config.dat and the year file YEAR.dta.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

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

// Reads config.dat record 1 (opened for reading and writing, so an absent
// file is created empty and gives all zeros).
SettingsRecord ReadSettingsRecord(FileSystem& files);

// The year file.
// Record n (1 or 2), 9 bytes as stored (zero bytes past the end).
std::string ReadYearRecord(RecordFile& year_file, int record);
// Record n := value left-aligned, blank padded to 9 bytes.
void WriteYearRecord(RecordFile& year_file, int record, std::string_view value);
// The data test: a year label whose numeric value is not 0.
bool HoldsAccounts(std::string_view year_label);

}  // namespace talmero
