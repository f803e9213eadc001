// The asset register of a set of accounts, kept by the main program and read
// by the charts and talmero-data: the asset categories categs.dat (20 records
// of 20 bytes: a 19-byte name and a code) and the assets assets.dat (86-byte
// records).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/record_image.h"
#include "platform/files.h"

namespace talmero {

inline constexpr char kAssetCategoriesFile[] = "categs.dat";
inline constexpr char kAssetsFile[] = "assets.dat";

// categs.dat: record k describes asset category k.
inline constexpr int kAssetCategories = 20;
inline constexpr int kAssetCategoryRecordLength = 20;
inline constexpr int kAssetCategoryNameWidth = 19;    // at offset 0
inline constexpr int kAssetCategoryCodeOffset = 19;   // one byte

// assets.dat: the fields the utilities read or write.
inline constexpr int kAssetRecordLength = 86;
inline constexpr int kAssetNumberOffset = 0;           // int16
inline constexpr int kAssetCategoryNoOffset = 2;       // int16: 1 to 20; 0 means none
inline constexpr int kAssetNameOffset = 4;
inline constexpr int kAssetNameWidth = 30;
inline constexpr int kAssetCostPriceOffset = 62;        // 8-byte IEEE double
inline constexpr int kAssetReplacementCostOffset = 70;  // 8-byte IEEE double
inline constexpr int kAssetTodayValueOffset = 78;       // 8-byte IEEE double

// A category is in use unless its name is 19 blanks or 19 zero bytes.
bool AssetCategoryInUse(std::string_view name);

// A record of categs.dat (record n describes asset category n).
struct AssetCategoryRecord {
  std::string AssetCategoryName = std::string(kAssetCategoryNameWidth, ' ');  // 19 bytes as stored
  std::uint8_t AssetCategoryCode = ' ';
  // 19 blanks or 19 zero bytes: the category is not in use.
  bool InUse() const { return AssetCategoryInUse(AssetCategoryName); }
};
AssetCategoryRecord UnpackAssetCategory(std::span<const std::uint8_t> record);
// The name left-aligned and blank padded, then the code.
std::array<std::uint8_t, kAssetCategoryRecordLength> PackAssetCategory(const AssetCategoryRecord& record);

// categs.dat, records 1 to 20.
struct AssetCategoriesFile {
  std::array<AssetCategoryRecord, kAssetCategories> categories;
  static AssetCategoriesFile Decode(const RecordImage& image);
  // Records 1 to 20 of the file; nothing behind them is read.
  static AssetCategoriesFile Read(RecordFile& categs);
  // A new file of the 20 records.
  std::vector<std::uint8_t> Bytes() const;
};

// The fields of one asset record that are read.
struct AssetRecord {
  int AssetCategoryNo = 0;  // 1 to 20; 0 means none
  double CostPrice = 0;
  double ReplacementCost = 0;
  double TodayValue = 0;
};
// record holds at least kAssetRecordLength bytes.
AssetRecord UnpackAssetRecord(std::span<const std::uint8_t> record);

// An asset as the main program writes it: the fields above, its number and
// name, every other byte a blank.
struct AssetEntry {
  int AssetNumber = 0;
  int AssetCategoryNo = 0;
  std::string AssetName;  // at most 30 bytes
  double CostPrice = 0, ReplacementCost = 0, TodayValue = 0;
};
std::array<std::uint8_t, kAssetRecordLength> PackAsset(const AssetEntry& entry);

// The number of records of a file of that many bytes: the length divided by
// the record length, rounded to the nearest whole number (halves to even).
// This is how many assets assets.dat holds.
std::int64_t RoundedRecordCount(std::uint64_t bytes, int record_length);
inline std::int64_t AssetCount(std::uint64_t file_size) { return RoundedRecordCount(file_size, kAssetRecordLength); }

// assets.dat: every asset the file holds, as the charts count them (a part
// record at the end reads as zero bytes past the file's end).
struct AssetsFile {
  std::vector<AssetRecord> assets;
  // The charts read every record, so a file of more assets than a record
  // number reaches is refused ("the file holds more than 32767 records")
  // before anything is read.
  static AssetsFile Read(File& file);
  // A new file of the entries.
  static std::vector<std::uint8_t> Bytes(std::span<const AssetEntry> entries);
};

}  // namespace talmero
