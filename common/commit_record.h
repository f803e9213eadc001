// Several files of the accounts directory replaced as one, with no moment at
// which a kill leaves some of them new and others old.
//
// CommitFiles writes each new content to its temporary and syncs it, then
// writes and syncs a small commit record listing the temporaries, their
// targets and each content's length and checksum, renames the temporaries
// over their targets in turn and removes the record. Once the record is on
// the disk the replacement is decided: whatever stops the renames, the next
// program that starts in the directory finds the record and completes them
// (CompletePendingCommit) before it reads anything else. A record that does
// not hold together (cut short while being written) or whose contents are
// neither at their temporaries nor at their targets is discarded with the
// temporaries it names: the old files stand.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/files.h"

namespace talmero {

// The commit record: not a DOS name, so neither the main program nor the
// utilities' patterns ("*.ind") ever match it.
inline constexpr char kCommitRecordFile[] = "talmero.commit";

struct CommitFile {
  std::string target;     // bare name in the current directory
  std::string temporary;  // bare name in the current directory, not the target's
  std::span<const std::uint8_t> data;
};

// Replaces the targets by the contents as one, as described above. A failure
// before the record is on the disk removes the temporaries and the record and
// leaves every target as it was. A failure after it (a rename, removing the
// record) first tries to complete the replacement at once; the failure is
// thrown either way, naming what is left for the next program to complete.
// Names must be bare names without blanks (a PlatformError otherwise).
void CommitFiles(FileSystem& files, std::span<const CommitFile> contents);

// What a pending commit record in the current directory amounts to; read
// only. kNone: there is none.
struct PendingCommit {
  enum class State {
    kNone,
    kComplete,  // the record holds: the renames not yet made will be made
    kDiscard,   // the record does not hold: it goes, with its temporaries, the old files stand
  };
  struct Entry {
    std::string temporary, target;
    std::string placed;    // the temporary where it is: beside the final target of a link
    bool renamed = false;  // the content is at its target already
  };
  State state = State::kNone;
  std::vector<Entry> entries;  // as far as the record could be read
  std::string why;             // for kDiscard: what does not hold
};
PendingCommit InspectPendingCommit(FileSystem& files);

// Completes or discards a pending commit record of the current directory, as
// InspectPendingCommit finds it; returns what was found. Called by every
// program at start-up, after it holds the directory, before anything else.
PendingCommit CompletePendingCommit(FileSystem& files);

// The checksum the record keeps of each content (not cryptographic: it tells
// the new content from the old).
std::uint64_t ContentChecksum(std::span<const std::uint8_t> data);

}  // namespace talmero
