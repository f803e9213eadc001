/*
 * Converts the two files of the asset register between their fixed-length records and structs. The
 * categories are a fixed table handled through a RecordImage, while the assets are a run of
 * records whose number follows from the file's size. Unpacking an asset takes only its category
 * number and three values, so a file read here cannot be rebuilt from the AssetRecords.
 */
#include "common/asset_files.h"

#include "common/bytes.h"
#include "platform/error.h"

namespace talmero {

bool AssetCategoryInUse(std::string_view name) {
  // The comparison covers the full width, so a trimmed or empty name would count as in use; pass
  // the 19 bytes as stored.
  return name != std::string(kAssetCategoryNameWidth, ' ') && name != std::string(kAssetCategoryNameWidth, '\0');
}

AssetCategoryRecord UnpackAssetCategory(std::span<const std::uint8_t> record) {
  return AssetCategoryRecord{GetText(record, 0, kAssetCategoryNameWidth), record[kAssetCategoryCodeOffset]};
}

std::array<std::uint8_t, kAssetCategoryRecordLength> PackAssetCategory(const AssetCategoryRecord& record) {
  std::array<std::uint8_t, kAssetCategoryRecordLength> bytes{};
  PutText(bytes, 0, kAssetCategoryNameWidth, record.AssetCategoryName);
  bytes[kAssetCategoryCodeOffset] = record.AssetCategoryCode;
  return bytes;
}

AssetCategoriesFile AssetCategoriesFile::Decode(const RecordImage& image) {
  AssetCategoriesFile file;
  // Records count from 1 and the array from 0, so category k is element k - 1.
  for (int k = 1; k <= kAssetCategories; ++k)
    file.categories[static_cast<std::size_t>(k - 1)] = UnpackAssetCategory(image.Record<kAssetCategoryRecordLength>(k));
  return file;
}

AssetCategoriesFile AssetCategoriesFile::Read(RecordFile& categs) {
  return Decode(RecordImage::ReadFirst(categs, kAssetCategories));
}

std::vector<std::uint8_t> AssetCategoriesFile::Bytes() const {
  RecordImage image(kAssetCategoryRecordLength);
  for (int k = 1; k <= kAssetCategories; ++k) image.Write(k, PackAssetCategory(categories[static_cast<std::size_t>(k - 1)]));
  return std::move(image).Release();
}

AssetRecord UnpackAssetRecord(std::span<const std::uint8_t> record) {
  AssetRecord asset;
  asset.AssetCategoryNo = GetInt16(record, kAssetCategoryNoOffset);
  asset.CostPrice = GetDouble(record, kAssetCostPriceOffset);
  asset.ReplacementCost = GetDouble(record, kAssetReplacementCostOffset);
  asset.TodayValue = GetDouble(record, kAssetTodayValueOffset);
  return asset;
}

std::array<std::uint8_t, kAssetRecordLength> PackAsset(const AssetEntry& entry) {
  std::array<std::uint8_t, kAssetRecordLength> record{};
  // The blanks go in before the fields, so bytes no field covers, such as 34 to 61 between the
  // name and the cost price, stay blank.
  record.fill(' ');
  PutInt16(record, kAssetNumberOffset, entry.AssetNumber);
  PutInt16(record, kAssetCategoryNoOffset, entry.AssetCategoryNo);
  PutText(record, kAssetNameOffset, kAssetNameWidth, entry.AssetName);
  PutDouble(record, kAssetCostPriceOffset, entry.CostPrice);
  PutDouble(record, kAssetReplacementCostOffset, entry.ReplacementCost);
  PutDouble(record, kAssetTodayValueOffset, entry.TodayValue);
  return record;
}

AssetsFile AssetsFile::Read(File& file) {
  const std::int64_t count = AssetCount(file.Size());
  // Checked before the buffer is allocated, which limits it to 32767 records of 86 bytes.
  if (count > kMaxRecordNumber)
    throw PlatformError("read", file.name(), "the file holds more than " + std::to_string(kMaxRecordNumber) + " records");
  // The whole register at once, zero-filled up to the last record counted.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * kAssetRecordLength, 0);
  // The buffer can be longer than the file: 130 bytes count as two records, 172 bytes, and the
  // last 42 stay zero. A file of 120 bytes counts as one record, and its last 34 bytes are not
  // read.
  if (!bytes.empty()) ReadFully(file, 0, bytes);
  AssetsFile assets;
  assets.assets.reserve(static_cast<std::size_t>(count));
  for (std::int64_t j = 0; j < count; ++j)
    assets.assets.push_back(UnpackAssetRecord(
        std::span<const std::uint8_t>(bytes).subspan(static_cast<std::size_t>(j) * kAssetRecordLength, kAssetRecordLength)));
  return assets;
}

std::vector<std::uint8_t> AssetsFile::Bytes(std::span<const AssetEntry> entries) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(entries.size() * kAssetRecordLength);
  for (const AssetEntry& entry : entries) {
    // An entry's place in the list decides its record; AssetNumber is stored but not compared with
    // it.
    const auto record = PackAsset(entry);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

std::int64_t RoundedRecordCount(std::uint64_t bytes, int record_length) {
  const auto length = static_cast<std::uint64_t>(record_length);
  const std::uint64_t whole = bytes / length;
  const std::uint64_t rest = bytes % length;
  std::uint64_t count = whole;
  // Doubling the rest compares it with half a record without fractions. For 86-byte records, 43
  // bytes are a tie at 0 and give 0, 129 a tie at 1 and give 2, and 215 a tie at 2 and give 2.
  if (2 * rest > length || (2 * rest == length && whole % 2 == 1)) ++count;
  return static_cast<std::int64_t>(count);
}

}  // namespace talmero
