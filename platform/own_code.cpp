/*
 * Finds the running program's directory and judges whether others could change what lies in a
 * place. JudgePlace climbs from the place to the root and stops at the first directory that fails.
 */
#include "platform/own_code.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace talmero {

std::string OwnProgramDirectory() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return "";
    // readlink cuts a long path without an error, so a full buffer is doubled and read again.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      const std::string path(buffer.data(), static_cast<std::size_t>(length));
      const std::size_t cut = path.find_last_of('/');
      return cut == std::string::npos || cut == 0 ? "/" : path.substr(0, cut);
    }
    buffer.resize(buffer.size() * 2);
  }
}

bool OpenToOthers(mode_t mode) { return (mode & (S_IWGRP | S_IWOTH)) != 0; }

std::string ModeText(mode_t mode) {
  static const char kDigits[] = "01234567";
  std::string text = "mode ";
  // The file type bits are dropped: 040755 gives "mode 0755".
  for (int shift = 9; shift >= 0; shift -= 3) text += kDigits[(mode >> shift) & 7];
  return text;
}

PlaceJudgement JudgePlace(const std::string& place) {
  PlaceJudgement judgement;
  std::string directory = place;
  for (bool own = true; !directory.empty(); own = false) {
    struct stat dir {};
    if (::stat(directory.c_str(), &dir) != 0) {
      judgement.error = errno;
      return judgement;
    }
    // Mode 01777 passes for a directory above, but not for the place itself, where others could
    // still add entries.
    if (OpenToOthers(dir.st_mode) && (own || (dir.st_mode & S_ISVTX) == 0)) {
      judgement.why = (own ? "the directory it is in, " : "the directory above it, ") + directory +
                      ", can be changed by others than its owner and root (" + ModeText(dir.st_mode) + ")";
      return judgement;
    }
    if (directory == "/") break;
    const std::size_t slash = directory.find_last_of('/');
    // From "/a/b" this goes to "/a", then "/", which ends the loop.
    directory = slash == std::string::npos ? "" : slash == 0 ? "/" : directory.substr(0, slash);
  }
  return judgement;
}

}  // namespace talmero
