// The asset register of a set of accounts, kept by the main program and read
// by the charts and talmero-data: the asset categories categs.dat (20 records
// of 20 bytes: a 19-byte name and a code) and the assets assets.dat (86-byte
// records).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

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

// The fields of one asset record that are read.
struct AssetRecord {
  int AssetCategoryNo = 0;  // 1 to 20; 0 means none
  double CostPrice = 0;
  double ReplacementCost = 0;
  double TodayValue = 0;
};
// record holds at least kAssetRecordLength bytes.
AssetRecord UnpackAssetRecord(std::span<const std::uint8_t> record);

// The number of records of a file of that many bytes: the length divided by
// the record length, rounded to the nearest whole number (halves to even).
// This is how many assets assets.dat holds.
std::int64_t RoundedRecordCount(std::uint64_t bytes, int record_length);

}  // namespace talmero
