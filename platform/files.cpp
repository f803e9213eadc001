/*
 * Builds larger file operations from the file system's virtual calls: defaults that a file system
 * may override, fixed-length records over a File, and whole-file reads, copies and text writes.
 * Reads go through ReadFully, which tells a real end of file from a short read. Files written
 * whole here are synced before they are closed, and a copy has its rights narrowed before its
 * first byte is written.
 */
#include "platform/files.h"

#include <algorithm>
#include <limits>

#include "platform/error.h"

namespace talmero {

FileSystem::Refusal FileSystem::FirstNotReplaceable(const std::vector<std::string>& names) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (std::string why = WhyNotReplaceable(names[i], false); !why.empty()) return {i, why};
  return {names.size(), ""};
}

FileSystem::Opened FileSystem::OpenOrMake(const std::string& name) {
  Opened opened;
  // Asked before the open, because kReadWrite creates an absent file and Exists would then be true
  // either way.
  opened.made = !Exists(name);
  opened.file = Open(name, OpenMode::kReadWrite);
  return opened;
}

std::vector<FileSystem::Judged> FileSystem::JudgeReplaceable(const std::vector<std::string>& names) {
  std::vector<Judged> judged(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    judged[i].facts = Facts(names[i], false);
    if (judged[i].facts.kind == FileFacts::Kind::kRegular) judged[i].why = WhyNotReplaceable(names[i], false);
  }
  return judged;
}

std::vector<std::string> FileSystem::FindPrograms(const std::vector<std::string>& names) {
  std::vector<std::string> paths;
  for (const std::string& name : names) paths.push_back(FindProgram(name));
  return paths;
}

FileSystem::OwnFile FileSystem::ReadOwnFile(const std::string& name, std::uint64_t max_bytes) {
  OwnFile own;
  own.kind = Facts(name, false).kind;
  if (own.kind == FileFacts::Kind::kRegular) own.bytes = ReadWholeFile(*this, name, max_bytes);
  return own;
}

RecordFile::RecordFile(std::unique_ptr<File> file, int record_length)
    : file_(std::move(file)), length_(record_length) {
  // The name comes from file_, since the parameter has already been moved from when the body runs.
  if (length_ < 1) throw PlatformError("open", file_->name(), "record length must be at least 1");
}

std::uint64_t RecordFile::Offset(int record, std::size_t size, const char* operation) const {
  if (record < 1)
    throw PlatformError(operation, file_->name(), "record number " + std::to_string(record) + " is below 1");
  if (size > static_cast<std::size_t>(length_))
    throw PlatformError(operation, file_->name(), "data longer than the record length");
  // Both factors are widened before they are multiplied, so a large record number does not
  // overflow int: record 3 of length 128 starts at 2 * 128 = 256.
  return static_cast<std::uint64_t>(record - 1) * static_cast<std::uint64_t>(length_);
}

std::size_t ReadFully(File& file, std::uint64_t offset, std::span<std::uint8_t> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    const std::size_t n = file.ReadAt(offset + got, out.subspan(got));
    // ReadAt may return less than asked, so only zero ends the loop early; the size check below
    // then decides whether that was the end of the file.
    if (n == 0) break;
    got += n;
  }
  if (got < out.size() && offset + got < file.Size())
    throw PlatformError("read", file.name(), "fewer bytes came back than the file holds (it changed while it was read)");
  return got;
}

void RecordFile::Read(int record, std::span<std::uint8_t> out) {
  const std::uint64_t offset = Offset(record, out.size(), "read record of");
  const std::size_t got = ReadFully(*file_, offset, out);
  // With records of 128 bytes and a file of 300, record 3 starts at 256 and gets 44 bytes; the
  // rest of out is zeroed here, so its old contents do not show through.
  for (std::size_t i = got; i < out.size(); ++i) out[i] = 0;
}

std::vector<std::uint8_t> RecordFile::Read(int record) {
  std::vector<std::uint8_t> data(static_cast<std::size_t>(length_));
  Read(record, data);
  return data;
}

void RecordFile::Write(int record, std::span<const std::uint8_t> data) {
  file_->WriteAt(Offset(record, data.size(), "write record of"), data);
}

std::int64_t RecordFile::RecordCount() {
  const std::uint64_t size = file_->Size();
  // Rounds up: 300 bytes in records of 128 give (300 + 127) / 128 = 3, the last one partial; an
  // empty file gives 0.
  return static_cast<std::int64_t>((size + static_cast<std::uint64_t>(length_) - 1) / static_cast<std::uint64_t>(length_));
}

namespace {
std::vector<std::uint8_t> ReadBounded(File& file, std::uint64_t max_bytes, const std::string& operation,
                                      const std::string& limit) {
  const std::uint64_t size = file.Size();
  if (size > max_bytes) throw PlatformError(operation, file.name(), "the file holds more than " + limit);
  std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
  // Shrinks the buffer when the file got shorter after its size was taken.
  data.resize(ReadFully(file, 0, data));
  return data;
}
}  // namespace

std::vector<std::uint8_t> ReadWholeFile(FileSystem& files, const std::string& name, std::uint64_t max_bytes) {
  auto file = files.Open(name, OpenMode::kReadOnly);
  std::vector<std::uint8_t> data = ReadBounded(*file, max_bytes, "read", std::to_string(max_bytes) + " bytes");
  file->Close();
  return data;
}

namespace {
std::string InDirectory(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory == ".") return name;
  const char last = directory.back();
  return last == '/' || last == '\\' ? directory + name : directory + "/" + name;
}
}  // namespace

namespace {

std::string ParentOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  // The root is its own parent, which ends the climb in DirectoriesAbove: /a/b gives /a, then /.
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

// The directories a host path is reached through, from its own up to the
// root.
std::vector<std::string> DirectoriesAbove(const std::string& path) {
  std::vector<std::string> above;
  std::string directory = path;
  do {
    directory = ParentOf(directory);
    above.push_back(directory);
  } while (directory != "/");
  return above;
}

// The permission bits a copy at to may have so that nobody reads it who
// could not read from: the directories that lead to from's final file (and
// do not also lead to to) that keep others or the group out take their
// rights from the copy too.
unsigned ReachableBits(FileSystem& files, const std::string& from, const std::string& to) {
  const std::vector<std::string> source = DirectoriesAbove(files.FinalTarget(from));
  const std::vector<std::string> target = DirectoriesAbove(files.Resolve(to));
  unsigned bits = 07777;
  for (const std::string& directory : source) {
    // Whoever reaches the copy has to pass a shared directory too, so only directories on the
    // source's way alone narrow the rights.
    if (std::find(target.begin(), target.end(), directory) != target.end()) continue;
    const FileFacts facts = files.Facts(directory, true);
    if (facts.kind != FileFacts::Kind::kDirectory) continue;
    // The search (execute) bit decides whether a directory can be passed. One of mode 0700 takes
    // bits from 07777 to 07700, so a 0644 copy ends as 0600.
    if ((facts.mode & 0001) == 0) bits &= ~0007u;
    if ((facts.mode & 0010) == 0) bits &= ~0070u;
  }
  return bits;
}

}  // namespace

void NarrowToReach(FileSystem& files, const std::string& like, const std::string& made) {
  if (!files.IsLink(like)) return;  // a file of the directory itself: made like it, as it is
  const FileFacts facts = files.Facts(made, false);
  const unsigned narrowed = facts.mode & ReachableBits(files, like, made);
  if (facts.kind == FileFacts::Kind::kRegular && narrowed != facts.mode) {
    FileFacts identity = facts;
    identity.mode = narrowed;
    files.SetIdentity(made, identity);
  }
}

void CopyFile(FileSystem& files, const std::string& from, const std::string& to) {
  if (files.Resolve(from) == files.Resolve(to)) throw PlatformError("copy", from, "it would be copied onto itself");
  // Opened before Create touches the target, so a source that cannot be opened leaves an existing
  // to as it was.
  auto source = files.Open(from, OpenMode::kReadOnly);
  auto target = files.Create(to, from);
  // Must come before the first write: otherwise the content could be read for a moment under the
  // wider rights.
  NarrowToReach(files, from, to);
  std::vector<std::uint8_t> chunk(64 * 1024);
  std::uint64_t offset = 0;
  for (;;) {
    const std::size_t got = ReadFully(*source, offset, chunk);
    if (got > 0) target->WriteAt(offset, std::span<const std::uint8_t>(chunk.data(), got));
    offset += got;
    // A chunk that is not full means the end. A file of exactly 64 KiB takes a second round that
    // reads 0 bytes and writes nothing.
    if (got < chunk.size()) break;
  }
  target->Sync();
  target->Close();
  source->Close();
}

std::vector<std::string> CopyDirectoryFiles(FileSystem& files, const std::string& from, const std::string& to) {
  std::vector<std::string> names = files.ListFiles(from);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) CopyFile(files, InDirectory(from, name), InDirectory(to, name));
  return names;
}

void WriteTextLines(FileSystem& files, const std::string& name, const std::vector<std::string>& lines) {
  auto file = files.Create(name, "");
  std::uint64_t offset = 0;
  for (const std::string& line : lines) {
    const std::string text = line + "\r\n";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    file->WriteAt(offset, std::span<const std::uint8_t>(bytes, text.size()));
    // The line end counts too: a line of three bytes puts the next one at offset 5.
    offset += text.size();
  }
  file->Sync();
  file->Close();
}

}  // namespace talmero
