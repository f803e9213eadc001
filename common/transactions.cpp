/*
 * Converts transactions, cheque entries and index entries between their structures and the
 * fixed-length byte records of their files, and orders dates for the indexes. In the transaction
 * and cheque files record 1 is a header that starts with the number of the last record, and the
 * data begins at record 2. Reading therefore takes the header first and uses its number to bound
 * the range that follows, while the Bytes methods build a whole file image in memory, header
 * first.
 */
#include "common/transactions.h"

#include <algorithm>
#include <cstring>

#include "common/bytes.h"
#include "platform/error.h"

namespace talmero {

// Needs only the first two bytes, which transaction and cheque headers lay out alike.
int LastRecordOf(std::span<const std::uint8_t> header) { return GetInt16(header, 0); }

// Bytes 0 and 1 hold the last record number, 2 and 3 are blanks, the password starts at 4 and
// stars run from 12 to the end. The password may take at most 8 bytes, or the stars would
// overwrite its tail.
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

// The array starts as zeros, so both two-byte fillers have to be set to blanks explicitly.
std::array<std::uint8_t, kTransactionRecordLength> PackTransaction(const TransactionRecord& record) {
  namespace f = transaction_field;
  std::array<std::uint8_t, kTransactionRecordLength> bytes{};
  PutText(bytes, f::kDate, kDateLength, record.Date);
  PutText(bytes, f::kText, 30, record.Text);
  PutInt64(bytes, f::kAmount, record.Amount.units());
  bytes[f::kFiller1] = ' ';
  bytes[f::kFiller1 + 1] = ' ';
  PutInt16(bytes, f::kAccount, record.Account);
  PutInt16(bytes, f::kCategory, record.Category);
  PutInt16(bytes, f::kLink, record.Link);
  bytes[f::kFiller2] = ' ';
  bytes[f::kFiller2 + 1] = ' ';
  return bytes;
}

// The fillers are not read, so packing the result again writes blanks there whatever the record
// held.
TransactionRecord UnpackTransaction(std::span<const std::uint8_t> record) {
  namespace f = transaction_field;
  TransactionRecord t;
  t.Date = GetText(record, f::kDate, kDateLength);
  t.Text = GetText(record, f::kText, 30);
  t.Amount = Amount::FromUnits(GetInt64(record, f::kAmount));
  t.Account = GetInt16(record, f::kAccount);
  t.Category = GetInt16(record, f::kCategory);
  t.Link = GetInt16(record, f::kLink);
  return t;
}

// The records stay packed as they were read, to be unpacked one at a time, whereas
// ChequeFile::Read unpacks its entries at once.
TransactionFile TransactionFile::Read(RecordFile& accs) {
  TransactionFile file;
  std::array<std::uint8_t, kTransactionRecordLength> header{};
  accs.Read(1, header);
  file.header = UnpackTransactionHeader(header);
  file.records = RecordImage::ReadRange(accs, 2, file.header.LastRecord);
  return file;
}

// The header goes out as given: the caller must already have set LastRecord to the number of
// records plus one, for example 4 for three transactions.
std::vector<std::uint8_t> TransactionFile::Bytes(const TransactionHeader& header,
                                                 std::span<const TransactionRecord> records) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve((records.size() + 1) * kTransactionRecordLength);
  const auto head = PackTransactionHeader(header);
  bytes.insert(bytes.end(), head.begin(), head.end());
  for (const TransactionRecord& t : records) {
    const auto packed = PackTransaction(t);
    bytes.insert(bytes.end(), packed.begin(), packed.end());
  }
  return bytes;
}

std::array<std::uint8_t, kChequeRecordLength> PackChequeHeader(int last_record) {
  std::array<std::uint8_t, kChequeRecordLength> bytes{};
  PutInt16(bytes, 0, last_record);
  bytes[2] = ' ';
  bytes[3] = ' ';
  for (std::size_t i = 4; i < kChequeRecordLength; ++i) bytes[i] = '*';
  return bytes;
}

// The six bytes of MainFields are copied as they are, without being interpreted.
std::array<std::uint8_t, kChequeRecordLength> PackCheque(const ChequeEntry& entry) {
  std::array<std::uint8_t, kChequeRecordLength> bytes{};
  for (std::size_t i = 0; i < 6; ++i) bytes[i] = entry.MainFields[i];
  PutInt16(bytes, kChequeTransactionNoOffset, entry.TransactionNo);
  bytes[8] = ' ';
  bytes[9] = ' ';
  return bytes;
}

ChequeEntry UnpackCheque(std::span<const std::uint8_t> record) {
  ChequeEntry entry;
  for (std::size_t i = 0; i < 6; ++i) entry.MainFields[i] = record[i];
  entry.TransactionNo = GetInt16(record, kChequeTransactionNoOffset);
  return entry;
}

ChequeFile ChequeFile::Read(RecordFile& chqnos) {
  ChequeFile file;
  std::array<std::uint8_t, kChequeRecordLength> header{};
  chqnos.Read(1, header);
  file.LastRecord = LastRecordOf(header);
  const std::vector<std::uint8_t> records = RecordImage::ReadRange(chqnos, 2, file.LastRecord);
  // The bound leaves out a tail shorter than one record, so subspan never reaches past the end.
  for (std::size_t at = 0; at + kChequeRecordLength <= records.size(); at += kChequeRecordLength)
    file.entries.push_back(UnpackCheque(std::span(records).subspan(at, kChequeRecordLength)));
  return file;
}

RecordImage ReadChequeImage(RecordFile& chqnos) {
  std::array<std::uint8_t, kChequeRecordLength> header{};
  chqnos.Read(1, header);
  // At least record 1 is asked for, even when the header gives 0 or a negative number.
  return RecordImage::ReadToKeep(chqnos, std::max(LastRecordOf(header), 1));
}

std::vector<std::uint8_t> ChequeFile::Bytes(std::span<const ChequeEntry> entries) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve((entries.size() + 1) * kChequeRecordLength);
  // The header counts itself: three entries give a last record of 4, and no entries give 1.
  const auto header = PackChequeHeader(static_cast<int>(entries.size()) + 1);
  bytes.insert(bytes.end(), header.begin(), header.end());
  for (const ChequeEntry& entry : entries) {
    const auto packed = PackCheque(entry);
    bytes.insert(bytes.end(), packed.begin(), packed.end());
  }
  return bytes;
}

// Writes into the caller's bytes, which must have room for 4 + kDateLength of them. The header and
// the entries of an index both get their layout from here.
void PutIndexEntry(std::span<std::uint8_t> record, int transaction_no, std::string_view date) {
  PutInt16(record, 0, transaction_no);
  record[2] = ' ';
  record[3] = ' ';
  PutText(record, 4, kDateLength, date);
}

std::array<std::uint8_t, kIndexRecordLength> PackIndexEntry(const IndexEntry& entry) {
  std::array<std::uint8_t, kIndexRecordLength> bytes{};
  PutIndexEntry(bytes, entry.TransactionNo, entry.Date);
  return bytes;
}

IndexEntry UnpackIndexEntry(std::span<const std::uint8_t> record) {
  return IndexEntry{GetInt16(record, 0), GetText(record, 4, 6)};
}

// A header has the layout of an entry, with the last record number where an entry has its
// transaction number.
std::array<std::uint8_t, kIndexRecordLength> PackIndexHeader(int last_record, std::string_view date) {
  return PackIndexEntry(IndexEntry{last_record, std::string(date)});
}

// Last record 1 means that the header is the only record. This form has no date.
std::array<std::uint8_t, kEmptyIndexRecordLength> EmptyIndexHeader() { return {1, 0, ' ', ' '}; }

std::string AccountIndexName(int account) { return "bank" + std::to_string(account) + ".IND"; }
std::string CategoryIndexName(int category) { return "Typ" + std::to_string(category) + ".IND"; }
std::string AccountIndexOf(int account) { return "bank" + std::to_string(account) + ".IND"; }
// Differs from CategoryIndexName in the case of its first letter: category 3 gives "typ3.IND" here
// and "Typ3.IND" there, which are two files where the file system tells case apart.
std::string CategoryIndexOf(int category) { return "typ" + std::to_string(category) + ".IND"; }

// Puts the three pairs of characters in reverse order, so that the last pair weighs most: "251226"
// becomes "261225". Characters missing from a short date count as blanks.
std::array<char, kDateLength> SortKeyText(std::string_view date) {
  const auto at = [&date](std::size_t i) { return i < date.size() ? date[i] : ' '; };
  return {at(4), at(5), at(2), at(3), at(0), at(1)};
}

// Reads the rearranged text as a number, so "251226" gives 261225.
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
    // Blanks are skipped wherever they stand and do not count as zeros: "1 0126" is rearranged to
    // "26011 " and gives 26011, while "010126" gives 260101.
    if (c == ' ') continue;
    // One sign is taken, and only before the first digit or point. A later one ends the number.
    if (sign_allowed && (c == '+' || c == '-')) {
      negative = c == '-';
      sign_allowed = false;
      continue;
    }
    sign_allowed = false;
    if (c >= '0' && c <= '9') {
      numerator = numerator * 10 + (c - '0');
      // Each decimal raises the divisor tenfold: the text "12.345" ends as 12345 over 1000.
      if (point_seen) denominator *= 10;
      digits = true;
    } else if (c == '.' && !point_seen) {
      point_seen = true;
    } else {
      // What was read up to here still counts: "26x101" gives 26.
      break;
    }
  }
  // A blank date, a lone sign or a lone point has the key 0.
  if (!digits) return 0;
  const double value = numerator / denominator;
  return negative ? -value : value;
}

// Account indexes compare the numbers and other kinds the characters, so the two can disagree. A
// blank date and "000000" are equal as numbers, yet the blank one comes first by characters. Equal
// dates give false either way, as a strict ordering needs.
bool DateBefore(IndexKind kind, std::string_view a, std::string_view b) {
  if (kind == IndexKind::kAccount) return SortKey(a) < SortKey(b);
  const auto x = SortKeyText(a), y = SortKeyText(b);
  return std::memcmp(x.data(), y.data(), kDateLength) < 0;  // byte by byte, as unsigned codes
}

}  // namespace talmero
