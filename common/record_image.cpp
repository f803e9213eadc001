/*
 * Handles a file of fixed-length records as bytes in memory, turning record numbers into offsets
 * and giving zeros for reads past the end. ReadFirst and ReadAll ask for the file size before they
 * allocate, then trim to what the read returned. ReadToKeep builds on ReadFirst and notes where
 * the unread remainder starts; Write then refuses to cross that point. ReadImage reports a
 * PlatformError in its result instead of throwing it.
 */
#include "common/record_image.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "platform/error.h"

namespace talmero {

void CopyRecord(std::span<const std::uint8_t> bytes, int length, std::int64_t n, std::span<std::uint8_t> out) {
  const std::size_t wanted = std::min<std::size_t>(out.size(), static_cast<std::size_t>(length));
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  if (n < 1) return;
  const std::uint64_t offset = static_cast<std::uint64_t>(n - 1) * static_cast<std::uint64_t>(length);
  // Tested before the subtraction below, which is unsigned and would wrap for an offset past the
  // end. With 15 bytes and length 10, record 2 has offset 10 and copies 5 bytes; the other 5 keep
  // the zeros of the fill.
  if (offset >= bytes.size()) return;
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, bytes.size() - offset));
  std::memcpy(out.data(), bytes.data() + offset, count);
}

RecordImage::RecordImage(int record_length, std::vector<std::uint8_t> bytes)
    : length_(record_length), bytes_(std::move(bytes)) {}

std::int64_t RecordImage::RecordCount() const {
  const auto l = static_cast<std::uint64_t>(length_);
  // Rounds up: 15 bytes in 10-byte records give (15 + 9) / 10 = 2. The length must not be zero.
  return static_cast<std::int64_t>((bytes_.size() + l - 1) / l);
}

void RecordImage::Write(int record, std::span<const std::uint8_t> data) {
  const std::size_t at = static_cast<std::size_t>(record - 1) * static_cast<std::size_t>(length_);
  const std::size_t size = std::min<std::size_t>(data.size(), static_cast<std::size_t>(length_));
  // Checked before the resize, so a refused write leaves the image unchanged. With 10-byte records
  // kept from byte 580, record 58 ends at 580 and passes, while record 59 throws.
  if (kept_from_ && at + size > *kept_from_)
    throw std::logic_error("a record written behind the records read of a file whose rest is kept");
  if (bytes_.size() < at + size) bytes_.resize(at + size, 0);
  std::copy_n(data.begin(), size, bytes_.begin() + static_cast<std::ptrdiff_t>(at));
}

RecordImage RecordImage::ReadFirst(RecordFile& file, int count) {
  const std::uint64_t wanted = static_cast<std::uint64_t>(std::max(count, 0)) * static_cast<std::uint64_t>(file.record_length());
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(wanted, file.Size())));
  // The file may have shrunk since its size was asked; the image then holds just the bytes that
  // arrived.
  bytes.resize(ReadFully(file.file(), 0, bytes));
  return RecordImage(file.record_length(), std::move(bytes));
}

std::vector<std::uint8_t> RecordImage::ReadRange(RecordFile& file, int first, int last) {
  if (first < 1) throw PlatformError("read record of", file.name(), "record number " + std::to_string(first) + " is below 1");
  if (last < first) return {};
  const auto length = static_cast<std::size_t>(file.record_length());
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(last - first + 1) * length);
  // The buffer spans the whole range whatever the file holds, so record first + i is found at i *
  // length.
  const std::size_t got = ReadFully(file.file(), static_cast<std::uint64_t>(first - 1) * length, bytes);
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(got), bytes.end(), std::uint8_t{0});
  return bytes;
}

RecordImage RecordImage::ReadAll(RecordFile& file, const std::string& operation) {
  const std::uint64_t size = file.Size();
  if (size > RecordLimit(file.record_length()))
    throw PlatformError(operation, file.name(),
                        "the file holds more than " + std::to_string(kMaxRecordNumber) + " records");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  bytes.resize(ReadFully(file.file(), 0, bytes));
  return RecordImage(file.record_length(), std::move(bytes));
}

RecordImage RecordImage::ReadToKeep(RecordFile& file, int count) {
  const std::uint64_t head = static_cast<std::uint64_t>(std::max(count, 0)) * static_cast<std::uint64_t>(file.record_length());
  const std::uint64_t size = file.Size();
  RecordImage image = ReadFirst(file, count);
  if (size > head) {
    // The size was taken before the read. With a shorter image, the kept bytes would no longer
    // follow directly on the image's own.
    if (image.bytes_.size() != head) throw PlatformError("read", file.name(), "the file was cut short while it was read");
    image.kept_from_ = head;
  }
  return image;
}

std::int64_t FileImage::Records(int length) const {
  const auto l = static_cast<std::uint64_t>(length);
  return static_cast<std::int64_t>((size + l - 1) / l);
}

FileImage ReadImage(FileSystem& files, const std::string& name, std::uint64_t limit) {
  FileImage image;
  image.name = name;
  try {
    // Absent, or something that is no regular file (a FIFO, a directory, a
    // device): that is named for what it is, not as missing. Opening it for
    // reading refuses it at once, without waiting on a FIFO.
    std::unique_ptr<File> file;
    try {
      file = files.Open(name, OpenMode::kReadOnly);
    } catch (const PlatformError& error) {
      if (error.code() == ENOENT) return image;
      // Passes to the outer handler, which turns it into kUnreadable.
      throw;
    }
    image.size = file->Size();
    image.bytes.resize(static_cast<std::size_t>(std::min(image.size, limit)));
    image.bytes.resize(ReadFully(*file, 0, image.bytes));
    file->Close();
    // Set last, so that a PlatformError from Size, the read or Close ends as kUnreadable.
    image.state = FileImage::State::kRead;
  } catch (const PlatformError& error) {
    image.state = FileImage::State::kUnreadable;
    image.reason = error.reason().empty() ? error.what() : error.reason();
    image.bytes.clear();
  }
  return image;
}

// Copies the bytes but not the true size: a 25-byte file read with limit 12 has 3 records by
// Records(10), but 2 by the image's RecordCount.
RecordImage ImageOf(const FileImage& file, int record_length) { return RecordImage(record_length, file.bytes); }

RecordImage CarriedImage(FileSystem& files, const std::string& name, int record_length, int count) {
  if (!files.Exists(name)) return RecordImage(record_length);
  RecordFile file = files.OpenRecords(name, OpenMode::kReadOnly, record_length);
  RecordImage image = RecordImage::ReadToKeep(file, count);
  file.Close();
  return image;
}

}  // namespace talmero
