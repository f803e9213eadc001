// The index rebuild: throws away the 44 index files and builds them again
// from accs.dta, which it does not change.
#pragma once

#include "common/frame.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace talmero {

int RunRebuild(Machine& machine);

struct RebuildOutcome {
  int records = 0;   // records 2 to LastRecord that were read
  int left_out = 0;  // transactions with an entry that has no index file
};

// The work behind the introduction, on the progress window: the index set
// deleted, created empty and filled from accs (open, record length 54), with
// the progress texts on the screen.
RebuildOutcome RebuildIndexes(Context& context, RecordFile& accs);

}  // namespace talmero
