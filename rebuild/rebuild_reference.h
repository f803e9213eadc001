// The index rebuild as the original program did it, on the disk with a few
// records of memory: every entry is appended to its index file and moved
// into place by one step of an insertion sort, each file opened and closed
// again for every entry. Its cost grows with the square of the entries that
// are out of order, so the program computes the same files another way; this
// is kept as the reference that the program's files are compared with, byte
// for byte, in the tests and the benchmarks.
#pragma once

#include "platform/files.h"

namespace talmero {

// Deletes the index set, creates it empty and fills it from accs.dta (opened
// read-only) in the current directory of files. An entry whose account or
// category has no index file is left out, as the program does. Returns the
// number of transactions with an entry left out.
int RebuildIndexesOnDisk(FileSystem& files);

}  // namespace talmero
