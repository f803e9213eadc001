// Files of an accounts directory put in place: the one way every program
// writes a whole file, so that a failure, a kill or a power loss leaves each
// file as it was or as it is meant to be, never half of either, and several
// files never some old beside others new.
//
// Where: PlaceOf decides it for every writer. A file is replaced where it
// finally is (a symbolic link is followed to its final target, and stays a
// link; a link that leads to no regular file is refused), by way of its
// temporary (TemporaryNameFor: accs2.dta, chqnos2.dta, otherwise the name
// with ".new") in the same directory as that final file.
//
// How: each new content is written to its temporary, created exclusively,
// never through a link (a stale entry of its name removed first, not
// followed), with the permission bits, owner and group of the file it
// replaces (where the process may set them), and synced. A file in place
// that the user may not write, or an entry in its place that is no regular
// file (a FIFO, a directory, a device), is refused before its temporary is
// made, so a replace never goes where an update in place could not. A
// target that is absent is made with the permission bits, owner and group
// (the owner and group where the process may set them) of the file named
// like (links followed; where like is a link, never more open than the way
// to its final file lets others or the group in: NarrowToReach), as
// FileSystem::Create makes a file: a stale temporary there gives its own
// instead; without like it is made as any new file of the user.
//
// One file: the temporary is renamed over the file; the rename and its
// directory entry are on the disk when PutInPlace returns. No record is
// needed: the rename itself is the moment the new content takes the place.
//
// Several files (all of them files of the set, each named once): once every
// temporary is synced, the commit record (common/commit_record.h) listing
// the temporaries, their targets and each content's length and checksum is
// written and synced, then the directories; then the temporaries are renamed
// over their files in the order given, each directory a rename was made in
// is synced once (the renames are on the disk when PutInPlace returns), and
// the record is removed. Once the record is on the disk the replacement is
// decided: whatever stops the renames, the next program that starts in the
// directory completes them. So the renames need no sync of their own (a
// power loss that undoes some of them leaves the record, which makes them
// again); the one sync after them comes before the record's removal, so
// that the record never leaves the disk while a rename could still be lost
// (a directory beside a link's target included). The removal itself is not
// synced: a record that comes back finds every content in place.
//
// Failures: one before the new contents are decided (writing a temporary or
// the record, a refusal) removes the temporaries made so far and the record,
// and leaves every file as it was. A failed rename of one file removes its
// temporary. A failure after the record is on the disk first tries to
// complete the replacement at once; the failure is thrown either way, naming
// what is left for the next program to complete.
//
// Long files: a content may end with the bytes of the file it replaces,
// from an offset to the file's end (keep_from), so that a program that
// reads and changes only the first records of a long file never holds the
// rest in memory (or with those of another file, kept_file). Those bytes
// are copied from the file in place (or kept_file) to the
// temporary in pieces of kCopyPiece bytes (blocks of 4096 zero bytes left
// as holes, as a sparse old file has them); the length and checksum kept in
// the commit record are those of what was written, read back and verified
// when the next program completes a record after a kill. The old file must
// not change meanwhile (the programs hold the directory's lock): one found
// shorter than it was is a failure.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "platform/files.h"

namespace talmero {

// The new content of one file.
struct FileInPlace {
  std::string target;                  // a bare name, as the program names the file
  std::span<const std::uint8_t> bytes;  // the new file begins with these bytes
  // With a value: after bytes, the bytes that the file in place holds from
  // this offset to its end (none when it is no longer, or absent).
  std::optional<std::uint64_t> keep_from = std::nullopt;
  // For a target that is absent: the file whose permission bits, owner and
  // group the new one takes ("": as any new file of the user).
  std::string like = "";
  // Where the bytes from keep_from on come from, when not from the file in
  // place: another file, open for reading, which the caller closes (a
  // restore puts a file kept in a snapshot in place this way).
  File* kept_file = nullptr;
};

// Puts the contents in place, as described above: one file by a rename,
// several as one through the commit record. Targets that are not bare names
// (no separator, no blank, not beginning with a dot), a target named twice,
// and, among several, a target that is no file of the set are refused
// (PlatformError) before anything is written.
// With before_decided: called once every temporary is synced, before the
// commit record is written (or, for one file, before its rename): the
// moment after which files are replaced (a run's snapshot is made durable
// there). A PlatformError from it is a failure before the new contents are
// decided.
void PutInPlace(FileSystem& files, std::span<const FileInPlace> contents,
                const std::function<void()>& before_decided = nullptr);
inline void PutInPlace(FileSystem& files, const FileInPlace& content) {
  PutInPlace(files, std::span<const FileInPlace>(&content, 1));
}

// Where a new content of the file target goes.
struct Place {
  std::string file;       // the file replaced: target itself, or the final target of its link (a host path)
  std::string temporary;  // its temporary, beside file
};
// The place of target (a bare name). A symbolic link that leads to no
// regular file is refused with a PlatformError: nothing is ever created
// through one.
Place PlaceOf(FileSystem& files, const std::string& target);

// The bytes copied at a time from a file in place into its temporary.
inline constexpr std::size_t kCopyPiece = std::size_t{1} << 20;

}  // namespace talmero
