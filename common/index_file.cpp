/*
 * Keeps an index file in memory as one run of 10-byte records, so that record e starts at byte (e
 * - 1) * 10. Read fills the image from disk and Append grows it, rewriting the header to match.
 * The LastRecord in the header and the bytes really held can disagree, so LastEntry takes the
 * smaller of the two.
 */
#include "common/index_file.h"

#include <algorithm>
#include <array>

#include "common/bytes.h"
#include "common/record_image.h"

namespace talmero {

namespace {
constexpr std::size_t kLength = kIndexRecordLength;
}  // namespace

IndexFile::IndexFile() {
  const auto header = EmptyIndexHeader();
  bytes_.assign(header.begin(), header.end());
}

IndexFile IndexFile::WithEntries(int count) {
  if (count <= 0) return IndexFile();
  // One record more than count, for the header: 3 entries make 40 zeroed bytes and a LastRecord of
  // 4.
  IndexFile file(std::vector<std::uint8_t>(static_cast<std::size_t>(count + 1) * kLength));
  PutIndexEntry(std::span(file.bytes_).first(kLength), count + 1, "");
  return file;
}

IndexFile IndexFile::Read(RecordFile& file) {
  std::array<std::uint8_t, kLength> header{};
  const std::uint64_t size = file.Size();
  file.Read(1, header);
  // The clamp keeps a zero or negative LastRecord from asking for no bytes or a huge number: the
  // header record is still read.
  const int last = std::clamp(LastRecordOf(header), 1, kMaxRecordNumber);
  // Up to LastRecord, never past the end of the file.
  const std::uint64_t wanted = std::min<std::uint64_t>(static_cast<std::uint64_t>(last) * kLength, size);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(wanted));
  // Shrinks the image to the length ReadAt returns, so bytes that were not read do not pass for
  // zero-filled entries.
  bytes.resize(file.file().ReadAt(0, bytes));
  return IndexFile(std::move(bytes));
}

IndexFile IndexFile::Read(FileSystem& files, const std::string& name) {
  RecordFile file = files.OpenRecords(name, OpenMode::kReadOnly, kIndexRecordLength);
  IndexFile index = Read(file);
  file.Close();
  return index;
}

int IndexFile::LastRecord() const {
  std::array<std::uint8_t, kLength> header{};
  CopyRecord(bytes_, kIndexRecordLength, 1, header);
  return LastRecordOf(header);
}

int IndexFile::Records() const {
  // Rounds up, so 25 bytes count as 3 records.
  const std::size_t records = (bytes_.size() + kLength - 1) / kLength;
  return static_cast<int>(std::min<std::size_t>(records, kMaxRecordNumber));
}

int IndexFile::LastEntry() const { return std::max(std::min(LastRecord(), Records()), 1); }

bool IndexFile::LastEntryCutShort() const {
  const int end = LastEntry();
  // With 25 bytes and LastRecord 3, entry 3 would need 30 bytes and is cut short; with LastRecord
  // 2 the part record lies behind the last entry and does not count.
  return end >= 2 && end == Records() && bytes_.size() < static_cast<std::size_t>(end) * kLength;
}

IndexEntry IndexFile::Entry(int e) const {
  IndexRecordBytes spare;
  const IndexEntryView entry = EntryAt(e, spare);
  // The view may point into spare, so the date is copied before spare goes away.
  return IndexEntry{entry.TransactionNo(), std::string(entry.Date())};
}

int IndexFile::Append(int transaction_no, std::string_view date) {
  // The place follows from LastRecord, not from the image's length: bytes held behind LastRecord
  // are overwritten.
  const int e = std::max(LastRecord(), 1) + 1;
  const std::size_t at = static_cast<std::size_t>(e - 1) * kLength;
  // Writing past the end extends the image, any gap zero-filled (the rest of
  // a 4-byte header's record is then written by the header below).
  if (bytes_.size() < at + kLength) bytes_.resize(at + kLength, 0);
  PutIndexEntry(std::span(bytes_).subspan(at, kLength), transaction_no, date);
  PutIndexEntry(std::span(bytes_).first(kLength), e, date);
  return e;
}

void IndexFile::SetHeaderDate(std::string_view date) {
  // A bare 4-byte header has no room for the date and stays as it is.
  if (bytes_.size() >= kLength) PutText(std::span(bytes_).first(kLength), 4, kDateLength, date);
}

void IndexFile::Reserve(int entries) { bytes_.reserve(static_cast<std::size_t>(std::max(entries, 0) + 1) * kLength); }

}  // namespace talmero
