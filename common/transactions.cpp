#include "common/transactions.h"

#include <algorithm>
#include <cstring>

#include "common/bytes.h"
#include "platform/error.h"

namespace talmero {

int LastRecordOf(std::span<const std::uint8_t> header) { return GetInt16(header, 0); }

std::array<std::uint8_t, kTransactionRecordLength> PackTransactionHeader(const TransactionHeader& header) {
  std::array<std::uint8_t, kTransactionRecordLength> bytes{};
  PutInt16(bytes, 0, header.LastRecord);
  bytes[2] = ' ';
  bytes[3] = ' ';
  for (std::size_t i = 0; i < kPasswordLength; ++i) bytes[4 + i] = header.Password[i];
  for (std::size_t i = 12; i < kTransactionRecordLength; ++i) bytes[i] = '*';
  return bytes;
}

TransactionHeader UnpackTransactionHeader(std::span<const std::uint8_t> record) {
  TransactionHeader header;
  header.LastRecord = GetInt16(record, 0);
  for (std::size_t i = 0; i < kPasswordLength; ++i) header.Password[i] = record[4 + i];
  return header;
}

std::array<std::uint8_t, kTransactionRecordLength> PackTransaction(const TransactionRecord& record) {
  std::array<std::uint8_t, kTransactionRecordLength> bytes{};
  PutText(bytes, 0, 6, record.Date);
  PutText(bytes, 6, 30, record.Text);
  PutInt64(bytes, 36, record.Amount.units());
  bytes[44] = ' ';
  bytes[45] = ' ';
  PutInt16(bytes, 46, record.Account);
  PutInt16(bytes, 48, record.Category);
  PutInt16(bytes, 50, record.Link);
  bytes[52] = ' ';
  bytes[53] = ' ';
  return bytes;
}

TransactionRecord UnpackTransaction(std::span<const std::uint8_t> record) {
  TransactionRecord t;
  t.Date = GetText(record, 0, 6);
  t.Text = GetText(record, 6, 30);
  t.Amount = Amount::FromUnits(GetInt64(record, 36));
  t.Account = GetInt16(record, 46);
  t.Category = GetInt16(record, 48);
  t.Link = GetInt16(record, 50);
  return t;
}

std::array<std::uint8_t, kChequeRecordLength> PackChequeHeader(int last_record) {
  std::array<std::uint8_t, kChequeRecordLength> bytes{};
  PutInt16(bytes, 0, last_record);
  bytes[2] = ' ';
  bytes[3] = ' ';
  for (std::size_t i = 4; i < kChequeRecordLength; ++i) bytes[i] = '*';
  return bytes;
}

std::array<std::uint8_t, kChequeRecordLength> PackCheque(const ChequeEntry& entry) {
  std::array<std::uint8_t, kChequeRecordLength> bytes{};
  for (std::size_t i = 0; i < 6; ++i) bytes[i] = entry.MainFields[i];
  PutInt16(bytes, 6, entry.TransactionNo);
  bytes[8] = ' ';
  bytes[9] = ' ';
  return bytes;
}

ChequeEntry UnpackCheque(std::span<const std::uint8_t> record) {
  ChequeEntry entry;
  for (std::size_t i = 0; i < 6; ++i) entry.MainFields[i] = record[i];
  entry.TransactionNo = GetInt16(record, 6);
  return entry;
}

std::array<std::uint8_t, kIndexRecordLength> PackIndexEntry(const IndexEntry& entry) {
  std::array<std::uint8_t, kIndexRecordLength> bytes{};
  PutInt16(bytes, 0, entry.TransactionNo);
  bytes[2] = ' ';
  bytes[3] = ' ';
  PutText(bytes, 4, 6, entry.Date);
  return bytes;
}

IndexEntry UnpackIndexEntry(std::span<const std::uint8_t> record) {
  return IndexEntry{GetInt16(record, 0), GetText(record, 4, 6)};
}

std::array<std::uint8_t, kIndexRecordLength> PackIndexHeader(int last_record, std::string_view date) {
  return PackIndexEntry(IndexEntry{last_record, std::string(date)});
}

std::array<std::uint8_t, kEmptyIndexRecordLength> EmptyIndexHeader() { return {1, 0, ' ', ' '}; }

std::string AccountIndexName(int account) { return "bank" + std::to_string(account) + ".IND"; }
std::string CategoryIndexName(int category) { return "Typ" + std::to_string(category) + ".IND"; }
std::string AccountIndexOf(int account) { return "bank" + std::to_string(account) + ".IND"; }
std::string CategoryIndexOf(int category) { return "typ" + std::to_string(category) + ".IND"; }

std::array<char, kDateLength> SortKeyText(std::string_view date) {
  const auto at = [&date](std::size_t i) { return i < date.size() ? date[i] : ' '; };
  return {at(4), at(5), at(2), at(3), at(0), at(1)};
}

double SortKey(std::string_view date) {
  // The numeric value of the six characters, computed exactly: the digits as
  // one integer, divided once by the power of ten of the decimals, so the
  // result is the double nearest the decimal number.
  const std::array<char, kDateLength> text = SortKeyText(date);
  bool sign_allowed = true;
  bool negative = false;
  bool point_seen = false;
  bool digits = false;
  double numerator = 0;
  double denominator = 1;
  for (char c : text) {
    if (c == ' ') continue;
    if (sign_allowed && (c == '+' || c == '-')) {
      negative = c == '-';
      sign_allowed = false;
      continue;
    }
    sign_allowed = false;
    if (c >= '0' && c <= '9') {
      numerator = numerator * 10 + (c - '0');
      if (point_seen) denominator *= 10;
      digits = true;
    } else if (c == '.' && !point_seen) {
      point_seen = true;
    } else {
      break;
    }
  }
  if (!digits) return 0;
  const double value = numerator / denominator;
  return negative ? -value : value;
}

bool DateBefore(IndexKind kind, std::string_view a, std::string_view b) {
  if (kind == IndexKind::kAccount) return SortKey(a) < SortKey(b);
  const auto x = SortKeyText(a), y = SortKeyText(b);
  return std::memcmp(x.data(), y.data(), kDateLength) < 0;  // byte by byte, as unsigned codes
}

std::vector<std::uint8_t> ReadRecordRange(RecordFile& file, int first, int last) {
  if (first < 1) throw PlatformError("read record of", file.name(), "record number " + std::to_string(first) + " is below 1");
  if (last < first) return {};
  const auto length = static_cast<std::size_t>(file.record_length());
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(last - first + 1) * length);
  const std::size_t got = file.file().ReadAt(static_cast<std::uint64_t>(first - 1) * length, bytes);
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(got), bytes.end(), std::uint8_t{0});
  return bytes;
}

void DeleteIndexFiles(FileSystem& files) {
  files.Open(kIndexPlaceholderFile, OpenMode::kReadWrite)->Close();
  files.RemoveMatching(kIndexFilePattern);
}

void CreateEmptyIndexFiles(FileSystem& files, IndexKind kind) {
  const int count = kind == IndexKind::kAccount ? kAccountIndexes : kCategoryIndexes;
  const auto header = EmptyIndexHeader();
  for (int n = 1; n <= count; ++n) {
    const std::string name = kind == IndexKind::kAccount ? AccountIndexName(n) : CategoryIndexName(n);
    // Made again as the index file it replaces was, or as accs.dta is.
    RecordFile file(files.Create(name, kTransactionsFile), kEmptyIndexRecordLength);
    file.Write(1, header);
    file.Close();
  }
}

void CreateEmptyIndexSet(FileSystem& files) {
  DeleteIndexFiles(files);
  CreateEmptyIndexFiles(files, IndexKind::kAccount);
  CreateEmptyIndexFiles(files, IndexKind::kCategory);
}

int AppendIndexEntry(RecordFile& index, int transaction_no, std::string_view date) {
  std::array<std::uint8_t, kIndexRecordLength> header{};
  index.Read(1, header);
  const int last = std::max(LastRecordOf(header), 1);
  if (last >= kMaxRecordNumber)
    throw PlatformError("add an entry to", index.name(), "the index file is full (" + std::to_string(last) + " records)");
  const int e = last + 1;
  index.Write(e, PackIndexEntry(IndexEntry{transaction_no, std::string(date)}));
  index.Write(1, PackIndexHeader(e, date));
  return e;
}

void AppendIndexEntry(FileSystem& files, const std::string& name, int transaction_no, std::string_view date) {
  RecordFile index = files.OpenRecords(name, OpenMode::kReadWrite, kIndexRecordLength);
  AppendIndexEntry(index, transaction_no, date);
  index.Close();
}

bool IndexSet::Add(int transaction_no, std::string_view date, int account, int category) {
  std::array<char, kDateLength> stored;
  for (std::size_t i = 0; i < kDateLength; ++i) stored[i] = i < date.size() ? date[i] : ' ';
  const Item item{SortKey(date), SortKeyText(date), stored, static_cast<std::int16_t>(transaction_no)};
  bool complete = true;
  auto add = [&](List& list) {
    list.items.push_back(item);
    list.last_date = stored;
  };
  if (HasAccountIndex(account))
    add(accounts_[static_cast<std::size_t>(account - 1)]);
  else
    complete = false;
  if (HasCategoryIndex(category))
    add(categories_[static_cast<std::size_t>(category - 1)]);
  else if (category != 0)
    complete = false;
  return complete;
}

void IndexSet::SortByDate() {
  for (List& list : accounts_)
    std::stable_sort(list.items.begin(), list.items.end(),
                     [](const Item& a, const Item& b) { return a.numeric_key < b.numeric_key; });
  for (List& list : categories_)
    std::stable_sort(list.items.begin(), list.items.end(), [](const Item& a, const Item& b) {
      return std::memcmp(a.text_key.data(), b.text_key.data(), kDateLength) < 0;
    });
}

const IndexSet::List& IndexSet::ListOf(IndexKind kind, int n) const {
  return kind == IndexKind::kAccount ? accounts_.at(static_cast<std::size_t>(n - 1))
                                     : categories_.at(static_cast<std::size_t>(n - 1));
}

std::vector<std::uint8_t> IndexSet::FileBytes(IndexKind kind, int n) const {
  const List& list = ListOf(kind, n);
  if (list.items.empty()) {
    const auto empty = EmptyIndexHeader();
    return std::vector<std::uint8_t>(empty.begin(), empty.end());
  }
  std::vector<std::uint8_t> bytes((list.items.size() + 1) * kIndexRecordLength);
  const std::string_view last_date(list.last_date.data(), kDateLength);
  const auto header = PackIndexHeader(static_cast<int>(list.items.size()) + 1, last_date);
  std::copy(header.begin(), header.end(), bytes.begin());
  std::size_t at = kIndexRecordLength;
  for (const Item& item : list.items) {
    PutInt16(bytes, at, item.transaction_no);
    bytes[at + 2] = ' ';
    bytes[at + 3] = ' ';
    std::memcpy(bytes.data() + at + 4, item.date.data(), kDateLength);
    at += kIndexRecordLength;
  }
  return bytes;
}

void IndexSet::WriteFiles(FileSystem& files) const {
  for (IndexKind kind : {IndexKind::kAccount, IndexKind::kCategory}) {
    const int count = kind == IndexKind::kAccount ? kAccountIndexes : kCategoryIndexes;
    for (int n = 1; n <= count; ++n) {
      if (ListOf(kind, n).items.empty()) continue;
      auto file = files.Open(kind == IndexKind::kAccount ? AccountIndexOf(n) : CategoryIndexOf(n), OpenMode::kReadWrite);
      file->WriteAt(0, FileBytes(kind, n));
      file->Close();
    }
  }
}

}  // namespace talmero
