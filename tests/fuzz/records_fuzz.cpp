// Fuzz target: the readers of every record layout of the data files, given
// any bytes: as single records, as whole files of records (zero bytes past
// the end) and as the texts and dates that the records hold.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/amount.h"
#include "common/balance_files.h"
#include "common/settings.h"
#include "common/ledger_index.h"
#include "common/transactions.h"
#include "platform/error.h"
#include "tests/fuzz/memory_file.h"
#include "tools/account_files.h"
#include "tools/dates.h"

namespace talmero::fuzz {
namespace {

template <std::size_t N>
std::array<std::uint8_t, N> Record(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, N> record{};
  std::copy_n(data.begin(), std::min(N, data.size()), record.begin());
  return record;
}

RecordFile Records(std::span<const std::uint8_t> data, int length) {
  return RecordFile(std::make_unique<MemoryFile>("fuzz.dta", data), length);
}

void Texts(std::string_view text) {
  (void)NumericValue(text);
  (void)ScanNumber(text);
  (void)Amount::FromText(text);
  (void)HoldsAccounts(text);
  (void)FieldText(text);
  const std::string_view date = text.substr(0, std::min<std::size_t>(text.size(), kDateLength));
  (void)SortKey(date);
  (void)SortKeyText(date);
  (void)DateBefore(IndexKind::kAccount, date, text.substr(date.size()));
  (void)DateBefore(IndexKind::kCategory, date, text.substr(date.size()));
  (void)IsValidDate(date);
  (void)IsRecordDate(date);
  const auto start = StartYear(text.substr(0, std::min<std::size_t>(text.size(), 9)), date);
  (void)IsoDate(date, start.value_or(kFallbackReferenceYear));
}

void Fuzz(std::span<const std::uint8_t> data) {
  // Single records of each layout.
  (void)SettingsRecord::Decode(Record<kSettingsRecordLength>(data));
  (void)ProgramPathOf(SettingsRecord::Decode(Record<kSettingsRecordLength>(data)));
  (void)UnpackTransactionHeader(Record<kTransactionRecordLength>(data));
  (void)UnpackTransaction(Record<kTransactionRecordLength>(data));
  (void)UnpackCheque(Record<kChequeRecordLength>(data));
  (void)UnpackIndexEntry(Record<kIndexRecordLength>(data));
  (void)LastRecordOf(Record<2>(data));
  (void)UnpackAmountRecord(Record<kAmountRecordLength>(data));
  (void)UnpackAssetCategory(Record<kAssetCategoryRecordLength>(data));
  (void)UnpackAssetRecord(Record<kAssetRecordLength>(data));
  (void)AssetCount(data.size());
  Texts(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));

  // Whole files of records, as the programs read them.
  {
    RecordFile bals = Records(data, kAmountRecordLength);
    (void)ReadBalances(bals);
    RecordFile anals = Records(data, kAmountRecordLength);
    (void)ReadAnalysis(anals);
    RecordFile heads = Records(data, kHeadingLength);
    if (HasHeadings(heads))
      for (int r = 1; r <= kHeadings; ++r) (void)ReadHeading(heads, r);
    RecordFile year = Records(data, kYearRecordLength);
    (void)ReadYearRecord(year, 1);
    (void)ReadYearRecord(year, 2);
    RecordFile accs = Records(data, kTransactionRecordLength);
    const int last = LastRecordOf(accs.Read(1));
    // What rebuild does with the records: every entry into its index.
    IndexSet set;
    const int end = static_cast<int>(std::min<std::int64_t>(last, accs.RecordCount()));
    const std::vector<std::uint8_t> range = RecordImage::ReadRange(accs, 2, end);
    for (int r = 2; r <= end; ++r) {
      const TransactionRecord t = UnpackTransaction(
          std::span(range).subspan(static_cast<std::size_t>(r - 2) * kTransactionRecordLength, kTransactionRecordLength));
      set.Add(r, t.Date, t.Account, t.Category);
    }
    set.SortByDate();
    for (int n = 1; n <= kAccountIndexes; ++n) (void)set.FileBytes(IndexKind::kAccount, n);
    for (int n = 1; n <= kCategoryIndexes; ++n) (void)set.FileBytes(IndexKind::kCategory, n);
  }

  // The same bytes as talmero-data reads a file.
  FileImage image;
  image.name = "fuzz.dta";
  image.state = FileImage::State::kRead;
  image.size = data.size();
  image.bytes.assign(data.begin(), data.end());
  (void)HeaderOf(image);
  const int end = TransactionsEnd(image);
  for (int r = 2; r <= end; ++r) (void)TransactionAt(image, r);
  for (int n = 0; n <= kHeadings + 1; ++n) {
    (void)AccountName(image, n);
    (void)CategoryName(image, n);
  }
  (void)image.Records(kChequeRecordLength);
}

}  // namespace
}  // namespace talmero::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    talmero::fuzz::Fuzz(std::span<const std::uint8_t>(data, size));
  } catch (const talmero::PlatformError&) {
    // What the program frame reports as a failure is no fault of a reader.
  } catch (const talmero::AmountOverflow&) {
  }
  return 0;
}
