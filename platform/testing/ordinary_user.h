// Runs a piece of a test as an ordinary user, so that permission checks bite
// even where the tests themselves run as root.
#pragma once

#include <functional>
#include <vector>

namespace talmero::testing {

// Runs work in a child process: as nobody:nogroup without supplementary
// groups when this process is root, as this user otherwise. Returns what
// work returns (0 to 255), or -1 when the child did not end normally (it is
// killed after 30 seconds, so a blocked call cannot hang the test).
int AsOrdinaryUser(const std::function<int()>& work);

// Runs work in a child process as the given user and group with the given
// supplementary groups (this process must be root; otherwise 125 without
// running work). Returns as AsOrdinaryUser does.
int AsUser(unsigned uid, unsigned gid, const std::vector<unsigned>& groups, const std::function<int()>& work);

// The user and group ids of nobody:nogroup.
unsigned NobodyUid();
unsigned NogroupGid();

}  // namespace talmero::testing
