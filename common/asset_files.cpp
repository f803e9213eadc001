#include "common/asset_files.h"

#include "common/bytes.h"

namespace talmero {

bool AssetCategoryInUse(std::string_view name) {
  return name != std::string(kAssetCategoryNameWidth, ' ') && name != std::string(kAssetCategoryNameWidth, '\0');
}

AssetRecord UnpackAssetRecord(std::span<const std::uint8_t> record) {
  AssetRecord asset;
  asset.AssetCategoryNo = GetInt16(record, kAssetCategoryNoOffset);
  asset.CostPrice = GetDouble(record, kAssetCostPriceOffset);
  asset.ReplacementCost = GetDouble(record, kAssetReplacementCostOffset);
  asset.TodayValue = GetDouble(record, kAssetTodayValueOffset);
  return asset;
}

std::int64_t RoundedRecordCount(std::uint64_t bytes, int record_length) {
  const auto length = static_cast<std::uint64_t>(record_length);
  const std::uint64_t whole = bytes / length;
  const std::uint64_t rest = bytes % length;
  std::uint64_t count = whole;
  if (2 * rest > length || (2 * rest == length && whole % 2 == 1)) ++count;
  return static_cast<std::int64_t>(count);
}

}  // namespace talmero
