/*
 * Turns the raw bytes of the account files into decoded values, names and record numbers for the
 * inspecting tools. Nothing is kept between calls: the name lookups that take a FileImage decode
 * the headings anew each time, so a caller with many lookups does better to decode once with
 * HeadingsOf.
 */
#include "tools/account_files.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "common/bytes.h"
#include "platform/cp437.h"
#include "tools/text_out.h"

namespace talmero {

YearFile YearOf(const FileImage& year) { return YearFile::Decode(ImageOf(year, kYearRecordLength)); }

std::string FieldText(std::string_view cp437) {
  std::string text;
  AppendFieldText(text, cp437);
  return text;
}

HeadingsFile HeadingsOf(const FileImage& headings) { return HeadingsFile::Decode(ImageOf(headings, kHeadingLength)); }
Balances BalancesOf(const FileImage& balances) { return Balances::Decode(ImageOf(balances, kAmountRecordLength)); }
MonthlyAnalysis AnalysisOf(const FileImage& analysis) {
  return MonthlyAnalysis::Decode(ImageOf(analysis, kAmountRecordLength));
}
AssetCategoriesFile AssetCategoriesOf(const FileImage& categories) {
  return AssetCategoriesFile::Decode(ImageOf(categories, kAssetCategoryRecordLength));
}

std::string AccountName(const HeadingsFile& headings, int account) {
  // Numbers count from 1 and the array from 0, so 0 or kAccounts + 1 would index outside it.
  if (account < 1 || account > kAccounts) return "";
  return FieldText(headings.names[static_cast<std::size_t>(account - 1)]);
}

std::string CategoryName(const HeadingsFile& headings, int category) {
  if (category < 1 || category > kCategories) return "";
  return FieldText(headings.names[static_cast<std::size_t>(CategoryHeadingRecord(category) - 1)]);
}

std::string AccountName(const FileImage& headings, int account) { return AccountName(HeadingsOf(headings), account); }
std::string CategoryName(const FileImage& headings, int category) { return CategoryName(HeadingsOf(headings), category); }

TransactionHeader HeaderOf(const FileImage& transactions) {
  return UnpackTransactionHeader(transactions.Record<kTransactionRecordLength>(1));
}

TransactionRecord TransactionAt(const FileImage& transactions, int record) {
  return UnpackTransaction(transactions.Record<kTransactionRecordLength>(record));
}

int TransactionsEnd(const FileImage& transactions) {
  const std::int64_t records = std::min<std::int64_t>(transactions.Records(kTransactionRecordLength), kMaxRecordNumber);
  // The inner max keeps the upper bound at 1 or more, since clamp needs low <= high even for a
  // file without records. With 100 records, a LastRecord of 120 gives 100 and one of -5 gives 1,
  // which leaves a loop from record 2 nothing to visit.
  return static_cast<int>(std::clamp<std::int64_t>(HeaderOf(transactions).LastRecord, 1, std::max<std::int64_t>(records, 1)));
}

std::vector<std::string> IndexFileNames() {
  std::vector<std::string> names;
  // Checker tells an index's kind and number from its position here, so the accounts must stay
  // first.
  for (int a = 1; a <= kAccounts; ++a) names.push_back(AccountIndexName(a));
  for (int c = 1; c <= kCategories; ++c) names.push_back(CategoryIndexName(c));
  return names;
}

bool IsIndexFileName(std::string_view name) {
  // On a shorter name size() - 4 would wrap round and substr would throw.
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tail == ".ind";
}

}  // namespace talmero
