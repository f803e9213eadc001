// What code a program of the suite trusts: only its own, found beside its
// own file, and only code that no one but its owner and root can replace
// (as OpenSSH refuses a key file that others may write). Starting another
// program of the suite and loading the drawing module both judge by these.
#pragma once

#include <sys/types.h>

#include <string>

namespace talmero {

// The directory of the running program's own file (links followed); empty
// when the system does not say (no /proc).
std::string OwnProgramDirectory();

// Whether someone other than its owner and root may write an entry of this
// mode.
bool OpenToOthers(mode_t mode);
// "mode 0755": a mode as the messages show it.
std::string ModeText(mode_t mode);

// Whether others than the owners and root can change what lies in
// directory (a real path, no links): directory itself open to others, or a
// directory above it that is open to others and not sticky (in a sticky one
// no one else can move ours away).
struct PlaceJudgement {
  int error = 0;    // errno of a directory that could not be looked at (why is then empty)
  std::string why;  // "the directory it is in, D, can be changed by others than its owner and root (mode M)"
};
PlaceJudgement JudgePlace(const std::string& directory);

}  // namespace talmero
