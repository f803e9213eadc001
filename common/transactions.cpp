#include "common/transactions.h"

#include "common/bytes.h"

namespace talmero {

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

std::string AccountIndexName(int account) { return "bank" + std::to_string(account) + ".IND"; }
std::string CategoryIndexName(int category) { return "Typ" + std::to_string(category) + ".IND"; }

int SortKey(std::string_view date) {
  std::string key;
  if (date.size() >= 6) key = std::string(date.substr(4, 2)) + std::string(date.substr(2, 2)) + std::string(date.substr(0, 2));
  int value = 0;
  for (char c : key) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace talmero
