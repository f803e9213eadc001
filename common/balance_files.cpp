/*
 * Converts amounts and names between memory and fixed-length records numbered from 1. Single
 * records go straight through a RecordFile, while whole files are decoded from a RecordImage or
 * built in one. Both routes share PackAmountRecord and UnpackAmountRecord, so the layout of an
 * amount is settled in one place, and decoding and encoding must agree on the header's record
 * numbering.
 */
#include "common/balance_files.h"

#include <vector>

#include "common/bytes.h"

namespace talmero {

AmountRecord PackAmountRecord(Amount amount) {
  AmountRecord record{};
  // Low byte first on any host: 123400 is 0x1E208 and is stored as 08 E2 01 and five zero bytes.
  PutInt64(record, 0, amount.units());
  record[8] = ' ';
  record[9] = ' ';
  return record;
}

// Only the first eight bytes count, and record must hold at least that many; the two blanks are
// not checked.
Amount UnpackAmountRecord(std::span<const std::uint8_t> record) { return Amount::FromUnits(GetInt64(record, 0)); }

Amount ReadAmount(RecordFile& file, int record) {
  AmountRecord bytes{};
  file.Read(record, bytes);
  return UnpackAmountRecord(bytes);
}

void WriteAmount(RecordFile& file, int record, Amount amount) { file.Write(record, PackAmountRecord(amount)); }

std::string ReadHeading(RecordFile& headings, int record) {
  std::array<std::uint8_t, kHeadingLength> bytes{};
  headings.Read(record, bytes);
  return GetText(bytes, 0, kHeadingLength);
}

bool HasHeadings(RecordFile& headings) {
  std::array<std::uint8_t, 2> bytes{};
  headings.Read(1, bytes);
  // One nonzero byte of the two is enough; a name behind two zero bytes still counts as no
  // headings.
  return GetInt16(bytes, 0) != 0;
}

HeadingsFile HeadingsFile::Decode(const RecordImage& image) {
  HeadingsFile file;
  for (int n = 1; n <= kHeadings; ++n)
    file.names[static_cast<std::size_t>(n - 1)] = GetText(image.Record<kHeadingLength>(n), 0, kHeadingLength);
  return file;
}

std::vector<std::uint8_t> HeadingsFile::Bytes() const {
  RecordImage image(kHeadingLength);
  std::array<std::uint8_t, kHeadingLength> record{};
  for (int n = 1; n <= kHeadings; ++n) {
    // Fills all 20 bytes, blanks included, so the reused buffer keeps nothing of a longer name
    // before it.
    PutText(record, 0, kHeadingLength, names[static_cast<std::size_t>(n - 1)]);
    image.Write(n, record);
  }
  return std::move(image).Release();
}

namespace {
Amount AmountAt(const RecordImage& image, int record) {
  return UnpackAmountRecord(image.Record<kAmountRecordLength>(record));
}
}  // namespace

Balances Balances::Decode(const RecordImage& image) {
  Balances balances;
  for (int a = 1; a <= kAccounts; ++a) {
    balances.StartOf(a) = AmountAt(image, StartBalanceRecord(a));
    balances.CurrentOf(a) = AmountAt(image, CurrentBalanceRecord(a));
  }
  for (int c = 1; c <= kCategories; ++c) balances.TotalOf(c) = AmountAt(image, CategoryTotalRecord(c));
  return balances;
}

void Balances::EncodeInto(RecordImage& image, int first, int last) const {
  // Record does not check n: 59 would index past the end of current, so the range must stay within
  // 1 to 58. With first above last nothing is written.
  for (int n = first; n <= last; ++n) image.Write(n, PackAmountRecord(Record(n)));
}

std::vector<std::uint8_t> Balances::Bytes() const {
  RecordImage image(kAmountRecordLength);
  EncodeInto(image);
  return std::move(image).Release();
}

Balances ReadBalances(RecordFile& file) { return Balances::Decode(RecordImage::ReadFirst(file, kBalanceRecords)); }

void WriteBalances(RecordFile& file, const Balances& balances, int first, int last) {
  for (int n = first; n <= last; ++n) WriteAmount(file, n, balances.Record(n));
}

MonthlyAnalysis MonthlyAnalysis::Decode(const RecordImage& image) {
  MonthlyAnalysis analysis;
  for (int m = 1; m <= 12; ++m)
    for (int c = 1; c <= kCategories; ++c) analysis.At(m, c) = AmountAt(image, AnalysisRecord(m, c));
  return analysis;
}

void MonthlyAnalysis::EncodeInto(RecordImage& image) const {
  for (int m = 1; m <= 12; ++m)
    for (int c = 1; c <= kCategories; ++c) image.Write(AnalysisRecord(m, c), PackAmountRecord(At(m, c)));
}

std::vector<std::uint8_t> MonthlyAnalysis::Bytes() const {
  RecordImage image(kAmountRecordLength);
  EncodeInto(image);
  return std::move(image).Release();
}

MonthlyAnalysis ReadAnalysis(RecordFile& file) {
  return MonthlyAnalysis::Decode(RecordImage::ReadFirst(file, kAnalysisRecords));
}

}  // namespace talmero
