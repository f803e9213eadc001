// The transaction sort as the original program did it, on the disk: the old
// index files deleted, accs.dta compacted in place, a cocktail sort (bubble
// passes forwards and backwards) on the key table, the sorted copy accs2.dta
// written, chqnos.dta re-addressed and compacted in place, accs.dta replaced
// by the copy and the index set re-created by appending one entry per
// transaction. The cocktail sort needs a pass per position that a record has
// to travel, so the program sorts another way and replaces the files safely;
// this is kept as the reference that its files are compared with, byte for
// byte, in the tests and the benchmarks. It handles damaged input as the
// program does (entries without an index file left out, no cheque table for
// a negative count, a sorted copy started empty).
#pragma once

#include "platform/files.h"

namespace talmero {

struct ReferenceSortOutcome {
  int passes = 0;    // passes of the cocktail sort
  int left_out = 0;  // transactions with an entry that has no index file
};

ReferenceSortOutcome ReorderOnDisk(FileSystem& files);

}  // namespace talmero
