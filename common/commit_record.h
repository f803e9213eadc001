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
//
// A record arrives with the directory, so it is believed only when it is
// one a program of ours wrote: a regular file of the running user, of the
// directory's owner or of root, naming only files of the set and their
// temporaries by the one naming rule (TemporaryNameFor), each temporary a
// regular file in the accounts directory or beside the final target of its
// own file's link. A record written by another user is acted on only where
// the files it touches are that user's. Anything else is left exactly as it
// is, and the program says why.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/forwarding_files.h"

namespace talmero {

// The commit record: not a DOS name, so neither the main program nor the
// utilities' patterns ("*.ind") ever match it.
inline constexpr char kCommitRecordFile[] = "talmero.commit";

// Whether name (in any case) is one of the files of a set of accounts: the
// fixed names and the 44 index files.
bool IsFileOfTheSet(const std::string& name);
// The temporary that a new content of the set's file target is written to
// before it takes the file's place: "accs2.dta" for accs.dta, "chqnos2.dta"
// for chqnos.dta, the name with ".new" for any other.
std::string TemporaryNameFor(const std::string& target);

struct CommitFile {
  std::string target;     // a file of the set, by its bare name
  std::string temporary;  // TemporaryNameFor(target), in any case
  std::span<const std::uint8_t> data;
};

// Replaces the targets by the contents as one, as described above. A failure
// before the record is on the disk removes the temporaries and the record and
// leaves every target as it was. A failure after it (a rename, removing the
// record) first tries to complete the replacement at once; the failure is
// thrown either way, naming what is left for the next program to complete.
// Targets that are no files of the set, and temporaries not named by the
// rule, are refused (PlatformError) before anything is written.
void CommitFiles(FileSystem& files, std::span<const CommitFile> contents);

// What a pending commit record in the current directory amounts to; read
// only. kNone: there is none.
struct PendingCommit {
  enum class State {
    kNone,
    kComplete,  // the record holds: the renames not yet made will be made
    kDiscard,   // the record does not hold: it goes, with its temporaries, the old files stand
    kNotOurs,   // no record this user's programs may act on: nothing is touched
  };
  struct Entry {
    std::string temporary, target;
    std::string placed;    // the temporary where it is: beside the final target of a link
    std::string file;      // the target where it is replaced
    bool renamed = false;  // the content is at its target already
  };
  State state = State::kNone;
  std::vector<Entry> entries;  // as far as the record could be read
  std::string why;             // for kDiscard and kNotOurs: what does not hold
};
PendingCommit InspectPendingCommit(FileSystem& files);

// Completes or discards a pending commit record of the current directory, as
// InspectPendingCommit finds it; returns what was found. Called by every
// program at start-up, after it holds the directory, before anything else.
// A record that is not ours (kNotOurs) is left as it is, with every file it
// names, and a PlatformError says why (NotOurCommitError).
PendingCommit CompletePendingCommit(FileSystem& files);
// The refusal of a record that is not ours.
PlatformError NotOurCommitError(const PendingCommit& pending);
// What to look at when a record is not ours (for the consistency report).
inline constexpr char kNotOurCommitRemedy[] =
    "look at talmero.commit and the files it names; if no program of yours left it (a copied or planted file), "
    "remove talmero.commit and run talmero-data check again";

// The checksum the record keeps of each content (not cryptographic: it tells
// the new content from the old).
std::uint64_t ContentChecksum(std::span<const std::uint8_t> data);

// The directory as a pending commit record will leave it: the files that
// the record still has to put in place are read from their temporaries.
// Only reads go through it; a record that does not hold leaves the files as
// they are.
class PendingCommitView : public ForwardingFileSystem {
 public:
  PendingCommitView(FileSystem& files, const PendingCommit& pending);
  std::unique_ptr<File> Open(const std::string& name, OpenMode mode) override;
  bool Exists(const std::string& name) override;
  std::string Resolve(const std::string& path) override;

 private:
  std::string Source(const std::string& name) const;
  std::map<std::string, std::string> from_;  // lower-case target -> temporary
};

}  // namespace talmero
