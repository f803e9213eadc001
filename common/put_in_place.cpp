#include "common/put_in_place.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/commit_record.h"
#include "platform/error.h"

namespace talmero {

namespace {

// The blocks of a copied piece: one of zero bytes only is left as a hole.
constexpr std::size_t kHoleBlock = 4096;

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string DirectoryOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

void RemoveQuietly(FileSystem& files, const std::string& name) {
  try {
    if (files.Exists(name)) files.Remove(name);
  } catch (const PlatformError&) {
    // The failure to report is the one that led here.
  }
}

// The temporary of content at place, made new: a file in place (or at a
// link's final target) gives it its identity, and is refused where the user
// may not write it or it is no regular file; an absent one leaves it to
// like.
std::unique_ptr<File> MakeTemporary(FileSystem& files, const FileInPlace& content, const Place& place) {
  if (!content.like.empty() && files.Facts(place.file, false).kind == FileFacts::Kind::kAbsent) {
    auto file = files.Create(place.temporary, content.like);
    NarrowToReach(files, content.like, place.temporary);
    return file;
  }
  return files.CreateTemporary(place.temporary, place.file);
}

// Writes content to the temporary of place and syncs it; returns the length
// and checksum of what was written. What is kept of the file in place is
// copied in pieces, a piece of zero bytes left as a hole.
ContentSum WriteTemporary(FileSystem& files, const FileInPlace& content, const Place& place) {
  std::unique_ptr<File> opened;
  File* old = content.kept_file;
  std::uint64_t kept = 0;
  if (content.keep_from && old == nullptr && files.Exists(place.file)) {
    opened = files.Open(place.file, OpenMode::kReadOnly);
    old = opened.get();
  }
  if (content.keep_from && old != nullptr) {
    const std::uint64_t size = old->Size();
    kept = size > *content.keep_from ? size - *content.keep_from : 0;
  }
  const std::uint64_t total = content.bytes.size() + kept;
  RunningChecksum sum(total);
  auto file = MakeTemporary(files, content, place);
  file->WriteAt(0, content.bytes);
  sum.Add(content.bytes);
  if (kept > 0) {
    std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min<std::uint64_t>(kCopyPiece, kept)));
    std::uint64_t written = content.bytes.size();  // the file's length so far
    for (std::uint64_t at = 0; at < kept;) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), kept - at));
      const std::size_t got = old->ReadAt(*content.keep_from + at, std::span(piece).first(want));
      if (got == 0) throw PlatformError("read", content.target, "the file was cut short while it was copied");
      const std::span<const std::uint8_t> bytes(piece.data(), got);
      sum.Add(bytes);
      // Each run of blocks that hold a byte other than zero, written as one.
      const std::uint64_t offset = content.bytes.size() + at;
      std::size_t run = 0;  // where the run of blocks to write begins
      const auto write_run = [&](std::size_t until) {
        if (until <= run) return;
        file->WriteAt(offset + run, bytes.subspan(run, until - run));
        written = offset + until;
      };
      for (std::size_t block = 0; block < got; block += kHoleBlock) {
        const std::size_t end = std::min(block + kHoleBlock, got);
        static constexpr std::uint8_t kZeros[kHoleBlock] = {};
        if (std::memcmp(bytes.data() + block, kZeros, end - block) != 0) continue;
        write_run(block);
        run = end;
      }
      write_run(got);
      at += got;
    }
    // Zero bytes at the end: the length is given by their last one.
    if (written < total) {
      const std::uint8_t zero = 0;
      file->WriteAt(total - 1, std::span(&zero, 1));
    }
  }
  if (opened) opened->Close();
  file->Sync();
  file->Close();
  return {total, sum.Value()};
}

// The directories the renames of places were made in, on the disk.
// Each directory once.
void SyncDirectories(FileSystem& files, const std::vector<Place>& places) {
  files.SyncDirectory(".");
  std::vector<std::string> synced;
  for (const Place& place : places) {
    if (place.file.find('/') == std::string::npos) continue;
    const std::string directory = DirectoryOf(place.file);
    if (std::find(synced.begin(), synced.end(), directory) != synced.end()) continue;
    files.SyncDirectory(directory);
    synced.push_back(directory);
  }
}

void Refuse(const std::string& target, const std::string& why) { throw PlatformError("replace", target, why); }

}  // namespace

Place PlaceOf(FileSystem& files, const std::string& target) {
  const std::string file = files.FinalTarget(target);
  if (file == files.Resolve(target)) return {target, TemporaryNameFor(target)};  // no link: named as the program names it
  if (!files.Exists(file))
    throw PlatformError("replace", target, "it is a symbolic link to " + file + ", which is not a regular file");
  return {file, DirectoryOf(file) + TemporaryNameFor(target)};
}

void PutInPlace(FileSystem& files, std::span<const FileInPlace> contents,
                const std::function<void()>& before_decided) {
  const bool several = contents.size() > 1;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    const std::string& target = contents[i].target;
    if (!IsBareName(target)) Refuse(target, "a file is put in place by a bare name without blanks");
    for (std::size_t j = 0; j < i; ++j)
      if (Lower(contents[j].target) == Lower(target)) Refuse(target, "it is named twice");
    // The record names nothing that the next program would not believe.
    if (several && !IsFileOfTheSet(target)) Refuse(target, "it is no file of a set of accounts");
  }

  // The new contents, each in its temporary and on the disk; then the record.
  std::vector<Place> places;
  for (const FileInPlace& c : contents) places.push_back(PlaceOf(files, c.target));
  std::vector<RecordedFile> recorded;
  bool record_started = false;
  try {
    for (std::size_t i = 0; i < contents.size(); ++i) {
      recorded.push_back({TemporaryNameFor(contents[i].target), contents[i].target, 0, 0});
      const ContentSum sum = WriteTemporary(files, contents[i], places[i]);
      recorded.back().size = sum.size;
      recorded.back().checksum = sum.checksum;
    }
    if (before_decided) before_decided();
    if (several) {
      const std::string text = CommitRecordText(recorded);
      record_started = true;
      // The record belongs to whoever the files belong to (root saving a
      // user's set leaves a record that user's programs believe and may
      // remove).
      auto record = files.CreateTemporary(kCommitRecordFile, places.front().file);
      record->WriteAt(0, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
      record->Sync();
      record->Close();
      SyncDirectories(files, places);
    }
  } catch (const PlatformError&) {
    for (std::size_t i = 0; i < recorded.size(); ++i) RemoveQuietly(files, places[i].temporary);
    if (record_started) RemoveQuietly(files, kCommitRecordFile);
    throw;
  }

  // Decided: the renames, then the record goes.
  try {
    if (several) {
      // The record on the disk decides the outcome, so the renames need no
      // sync each: whichever of them a power loss undoes, the next program
      // makes again from the record. Each directory they were made in is
      // synced once, after all of them and before the record goes, so that
      // the record never leaves the disk while a rename could still be lost.
      // Its removal is not synced: a record that comes back after a power
      // loss finds every content at its target and goes at the next start.
      for (const Place& place : places) files.RenameWithoutSync(place.temporary, place.file);
      SyncDirectories(files, places);
      files.Remove(kCommitRecordFile);
    } else {
      // The rename is durable when it returns.
      files.Rename(places.front().temporary, places.front().file);
    }
  } catch (const PlatformError& failure) {
    if (!several) {
      RemoveQuietly(files, places.front().temporary);
      throw;
    }
    try {
      CompletePendingCommit(files);
    } catch (const PlatformError& second) {
      throw PlatformError(failure.operation(), failure.file(),
                          failure.reason() + "; the replacement is recorded in " + kCommitRecordFile +
                              ", and the next program started in this directory completes it (" + second.what() + ")");
    }
    throw;
  }
}

}  // namespace talmero
