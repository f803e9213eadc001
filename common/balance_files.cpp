#include "common/balance_files.h"

#include <vector>

#include "common/bytes.h"

namespace talmero {

AmountRecord PackAmountRecord(Amount amount) {
  AmountRecord record{};
  PutInt64(record, 0, amount.units());
  record[8] = ' ';
  record[9] = ' ';
  return record;
}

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
  return GetInt16(bytes, 0) != 0;
}

namespace {
// The whole file in one read; records past its end are zero.
std::vector<std::uint8_t> ReadRecords(RecordFile& file, int count) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * kAmountRecordLength);
  const std::size_t got = file.file().ReadAt(0, bytes);
  for (std::size_t i = got; i < bytes.size(); ++i) bytes[i] = 0;
  return bytes;
}
Amount AmountAt(const std::vector<std::uint8_t>& bytes, int record) {
  return Amount::FromUnits(GetInt64(bytes, static_cast<std::size_t>(record - 1) * kAmountRecordLength));
}
}  // namespace

Balances ReadBalances(RecordFile& file) {
  const auto bytes = ReadRecords(file, kBalanceRecords);
  Balances balances;
  for (int a = 1; a <= kAccounts; ++a) {
    balances.StartOf(a) = AmountAt(bytes, StartBalanceRecord(a));
    balances.CurrentOf(a) = AmountAt(bytes, CurrentBalanceRecord(a));
  }
  for (int c = 1; c <= kCategories; ++c) balances.TotalOf(c) = AmountAt(bytes, CategoryTotalRecord(c));
  return balances;
}

void WriteBalances(RecordFile& file, const Balances& balances, int first, int last) {
  for (int n = first; n <= last; ++n) WriteAmount(file, n, balances.Record(n));
}

MonthlyAnalysis ReadAnalysis(RecordFile& file) {
  const auto bytes = ReadRecords(file, kAnalysisRecords);
  MonthlyAnalysis analysis;
  for (int m = 1; m <= 12; ++m)
    for (int c = 1; c <= kCategories; ++c) analysis.At(m, c) = AmountAt(bytes, AnalysisRecord(m, c));
  return analysis;
}

void WriteAnalysis(RecordFile& file, const MonthlyAnalysis& analysis) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(kAnalysisRecords) * kAmountRecordLength);
  for (int m = 1; m <= 12; ++m)
    for (int c = 1; c <= kCategories; ++c) {
      const AmountRecord record = PackAmountRecord(analysis.At(m, c));
      bytes.insert(bytes.end(), record.begin(), record.end());
    }
  file.file().WriteAt(0, bytes);
}

}  // namespace talmero
