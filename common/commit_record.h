// The commit record: how several files put in place as one (PutInPlace,
// common/put_in_place.h) survive a kill between their renames, and how the
// next program completes them.
//
// The record lists the temporaries, their targets and each new content's
// length and checksum. Once it is on the disk the replacement is decided:
// whatever stops the renames, the next program that starts in the directory
// finds the record and completes them (CompletePendingCommit) before it
// reads anything else. A record that does not hold together (cut short
// while being written) or whose contents are neither at their temporaries
// nor at their targets is discarded with the temporaries it names: the old
// files stand.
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

// Whether name is a bare name the record may hold: no separator, blank or
// control character, not beginning with a dot.
bool IsBareName(const std::string& name);

// One line of a commit record: a temporary, the file of the set it
// replaces, and the new content's length and checksum.
struct RecordedFile {
  std::string temporary, target;
  std::uint64_t size = 0, checksum = 0;
};
// The text of the record that lists files (in the order of their renames).
std::string CommitRecordText(std::span<const RecordedFile> files);
// Why a record naming temporary as the temporary of target would not be
// believed (empty when it would).
std::string NamingFault(const std::string& temporary, const std::string& target);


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
// The same checksum of a content of a known size fed in pieces of any size
// (their concatenation is the content).
class RunningChecksum {
 public:
  explicit RunningChecksum(std::uint64_t size);
  void Add(std::span<const std::uint8_t> data);
  std::uint64_t Value() const;

 private:
  std::uint64_t hash_;
  std::uint8_t pending_[8] = {};
  std::size_t pending_size_ = 0;
};
// The length and checksum of what a file holds, read in pieces (never held
// whole). A file that ends before its length says (cut short while it was
// read) is a PlatformError.
struct ContentSum {
  std::uint64_t size = 0, checksum = 0;
};
ContentSum ChecksumOfFile(FileSystem& files, const std::string& name);
ContentSum ChecksumOfFile(File& file);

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
