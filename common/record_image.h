// A record file's bytes in memory, read and written as the record files of a
// set of accounts are: record n (from 1) starts at byte (n - 1) * length;
// what lies past the end reads as zero bytes; a write past the end extends
// the image, any gap zero-filled. Each file's codec builds on it: a program
// reads the records it needs into an image, changes them there and puts the
// whole file in place at once (InPlace), what lies behind the records it
// read copied from the old file by PutInPlace, never held in memory.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/put_in_place.h"
#include "platform/files.h"

namespace talmero {

// Record numbers are 16-bit: no record number reaches further than this.
inline constexpr int kMaxRecordNumber = 32767;

// The bytes a file of length-byte records holds when every record a record
// number reaches is there.
constexpr std::uint64_t RecordLimit(int length) {
  return static_cast<std::uint64_t>(kMaxRecordNumber) * static_cast<std::uint64_t>(length);
}

// Record n of bytes cut into records of length bytes, copied into out (at
// most length bytes): zero bytes for what lies past the end, and for a
// record number below 1.
void CopyRecord(std::span<const std::uint8_t> bytes, int length, std::int64_t n, std::span<std::uint8_t> out);

class RecordImage;

// A whole file as a reader that inspects a set of accounts takes it in:
// whether it is there, why it cannot be read, its true size, and its bytes
// from the start up to a limit (so that a huge file cannot exhaust memory).
// Nothing is created or changed; records are taken from it as the programs
// see them, zero bytes for whatever lies past what was read.
struct FileImage {
  enum class State { kAbsent, kUnreadable, kRead };
  std::string name;
  State state = State::kAbsent;
  std::string reason;               // why it could not be read
  std::uint64_t size = 0;           // length of the file
  std::vector<std::uint8_t> bytes;  // its first bytes, up to the limit it was read with

  bool present() const { return state == State::kRead; }
  // Records of the given length in the file, a part record at the end
  // counting as one.
  std::int64_t Records(int length) const;
  std::int64_t WholeRecords(int length) const { return static_cast<std::int64_t>(size / static_cast<std::uint64_t>(length)); }
  // Record n (from 1), zero bytes for whatever lies past what was read.
  template <std::size_t Length>
  std::array<std::uint8_t, Length> Record(std::int64_t n) const {
    std::array<std::uint8_t, Length> record{};
    CopyRecord(bytes, static_cast<int>(Length), n, record);
    return record;
  }
};

// Reads a file of the current directory by its bare name (looked up as the
// programs look it up), at most limit bytes of it, in one open. An absent
// file, or one that cannot be read (no regular file, no permission), is
// reported in the image, not thrown.
FileImage ReadImage(FileSystem& files, const std::string& name, std::uint64_t limit);

// A file as read, as a record image of that record length (what lies past
// what was read reads as zero bytes), for its codec to decode.
RecordImage ImageOf(const FileImage& file, int record_length);

// ReadToKeep of the first count records of the named file of the current
// directory, opened for reading only; an empty image when the file is
// absent.
RecordImage CarriedImage(FileSystem& files, const std::string& name, int record_length, int count);

class RecordImage {
 public:
  explicit RecordImage(int record_length, std::vector<std::uint8_t> bytes = {});

  int record_length() const { return length_; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t> Release() && { return std::move(bytes_); }
  // Whole records and a part record count as records.
  std::int64_t RecordCount() const;

  // Record n into out (out.size() at most the record length).
  void Read(int record, std::span<std::uint8_t> out) const { CopyRecord(bytes_, length_, record, out); }
  template <std::size_t N>
  std::array<std::uint8_t, N> Record(int record) const {
    std::array<std::uint8_t, N> out{};
    Read(record, out);
    return out;
  }
  // data (at most one record length) at the start of record n (from 1).
  // An image that keeps what lies behind it on the disk (kept_from) is
  // written only within the records it holds (std::logic_error otherwise).
  void Write(int record, std::span<const std::uint8_t> data);

  // Where the file's bytes behind the image begin, when the file was longer
  // than what ReadToKeep read of it.
  std::optional<std::uint64_t> kept_from() const { return kept_from_; }
  // The whole new file target, for PutInPlace: the image's bytes, then what
  // the file in place holds behind them (from kept_from to its end). The
  // image must outlive the content.
  FileInPlace InPlace(const std::string& target) const { return {target, bytes_, kept_from_}; }

  // Records 1 to count of the file, as far as the file holds them: the
  // image is never longer than the file, and nothing behind record count is
  // read.
  static RecordImage ReadFirst(RecordFile& file, int count);
  // Records first to last of the file, one behind the other, in one read;
  // zero bytes for what lies past its end (empty when last < first). first
  // below 1 is refused.
  static std::vector<std::uint8_t> ReadRange(RecordFile& file, int first, int last);
  // Every byte of the file. A file longer than record numbers reach is
  // refused ("the file holds more than 32767 records", with operation)
  // before anything is read or allocated.
  static RecordImage ReadAll(RecordFile& file, const std::string& operation = "read");
  // Records 1 to count of a file that the program writes back whole with
  // some of them changed: those are read, and only those; whatever the file
  // holds behind them (however long it is) stays on the disk, to be kept by
  // InPlace. A file no longer than count records is read whole.
  static RecordImage ReadToKeep(RecordFile& file, int count);

 private:
  int length_;
  std::vector<std::uint8_t> bytes_;
  std::optional<std::uint64_t> kept_from_;
};

}  // namespace talmero
