/*
 * Runs work in a forked child, which takes on another identity if asked, and returns the result
 * through the exit status. Both public functions go through InChild, so the parent keeps its own
 * user.
 */
#include "platform/testing/ordinary_user.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace talmero::testing {

unsigned NobodyUid() {
  const passwd* user = ::getpwnam("nobody");
  return user != nullptr ? user->pw_uid : 65534;
}

unsigned NogroupGid() {
  const group* entry = ::getgrnam("nogroup");
  return entry != nullptr ? entry->gr_gid : 65534;
}

namespace {

int InChild(bool drop, unsigned uid, unsigned gid, const std::vector<unsigned>& groups,
            const std::function<int()>& work) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    ::alarm(30);
    if (drop) {
      const std::vector<gid_t> list(groups.begin(), groups.end());
      // Groups go first and the user last: once root is given up, the process may no longer change
      // its groups.
      if (::setgroups(list.size(), list.data()) != 0 || ::setresgid(gid, gid, gid) != 0 ||
          ::setresuid(uid, uid, uid) != 0)
        ::_exit(125);
    }
    int result = 124;
    try {
      result = work();
    } catch (...) {
      result = 123;
    }
    // _exit does not flush stdio, so the child's output is written here.
    std::fflush(nullptr);
    ::_exit(result & 0xff);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int AsOrdinaryUser(const std::function<int()>& work) {
  return InChild(::geteuid() == 0, NobodyUid(), NogroupGid(), {}, work);
}

int AsUser(unsigned uid, unsigned gid, const std::vector<unsigned>& groups, const std::function<int()>& work) {
  if (::geteuid() != 0) return 125;
  return InChild(true, uid, gid, groups, work);
}

}  // namespace talmero::testing
