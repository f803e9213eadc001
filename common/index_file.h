// One index file (bank1.IND to bank14.IND, Typ1.IND to Typ30.IND) as a whole
// image: record 1 the header, LastRecord, two blanks and the Date of the
// entry appended last (a file made empty holds only the first 4 bytes,
// 01 00 20 20); records 2 to LastRecord the entries, each TransactionNo, two
// blanks and the transaction's Date. Records are 10 bytes; what lies past the
// end of the image reads as zero bytes, so a missing header reads as
// LastRecord 0.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/record_image.h"
#include "common/transactions.h"
#include "platform/files.h"

namespace talmero {

// An index entry read in place: a view of its 10 bytes (which must outlive
// it), for a pass over every entry of a file without a text made for each.
class IndexEntryView {
 public:
  explicit IndexEntryView(const std::uint8_t* record) : record_(record) {}
  int TransactionNo() const { return static_cast<std::int16_t>(record_[0] | (record_[1] << 8)); }
  // The six bytes of Date as stored.
  std::string_view Date() const { return {reinterpret_cast<const char*>(record_) + 4, kDateLength}; }

 private:
  const std::uint8_t* record_;
};
using IndexRecordBytes = std::array<std::uint8_t, kIndexRecordLength>;

class IndexFile {
 public:
  // An empty index file: the 4-byte header (LastRecord 1).
  IndexFile();
  // A file of count entries (count >= 1) as appending them leaves it, the
  // entries to be set by SetEntry: LastRecord count + 1, and the header's
  // date blank until SetHeaderDate. count 0 is the empty file.
  static IndexFile WithEntries(int count);
  // The image of a file as it was read.
  explicit IndexFile(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  // The header and the entries up to LastRecord, as far as the file holds
  // them: nothing behind LastRecord is read, and no more than record numbers
  // reach (32767 records) is ever read or allocated, however long the file.
  static IndexFile Read(RecordFile& file);
  // The file of that name read so (absent is a failure).
  static IndexFile Read(FileSystem& files, const std::string& name);

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t> Release() && { return std::move(bytes_); }

  // LastRecord of the header; 0 for an image too short to hold it.
  int LastRecord() const;
  // Records the image holds, a part record counted, at most 32767.
  int Records() const;
  // The last entry there is: LastRecord as far as the image goes (1 when it
  // holds no entry).
  int LastEntry() const;
  // Whether the last entry the image holds ends part way.
  bool LastEntryCutShort() const;
  // Entry record e (from 2): zero bytes for what lies past the end.
  IndexEntry Entry(int e) const;
  // The same read in place; where the image does not hold the record whole
  // (the last entry cut short, or past the end) read into spare, zero bytes
  // for what is not there.
  IndexEntryView EntryAt(int e, IndexRecordBytes& spare) const;

  // What AppendIndexEntry leaves in the file: the entry at record
  // e = LastRecord + 1 (a LastRecord below 1 counts as empty), record 1
  // rewritten as (e, two blanks, date). Returns e. The caller keeps e within
  // record numbers.
  int Append(int transaction_no, std::string_view date);
  // Entry record e (2 to LastRecord of an image made by WithEntries).
  void SetEntry(int e, int transaction_no, std::string_view date) {
    PutIndexEntry(std::span(bytes_).subspan(static_cast<std::size_t>(e - 1) * kIndexRecordLength, kIndexRecordLength),
                  transaction_no, date);
  }
  // The six bytes behind the header's blanks set to date: moving entries
  // into place behind the append leaves there the Date of the entry
  // appended last, wherever that entry now stands. Only for an image that
  // holds its whole header (one entry or more).
  void SetHeaderDate(std::string_view date);
  // Room for that many entries, so that appending them allocates once.
  void Reserve(int entries);

 private:
  std::vector<std::uint8_t> bytes_;
};

inline IndexEntryView IndexFile::EntryAt(int e, IndexRecordBytes& spare) const {
  if (e >= 1 && static_cast<std::size_t>(e) * kIndexRecordLength <= bytes_.size())
    return IndexEntryView(bytes_.data() + static_cast<std::size_t>(e - 1) * kIndexRecordLength);
  CopyRecord(bytes_, kIndexRecordLength, e, spare);
  return IndexEntryView(spare.data());
}

}  // namespace talmero
