// The transaction sort: puts accs.dta into date order, drops the logically
// deleted transactions (amount zero), re-addresses the outstanding cheques
// and re-creates the index set.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/frame.h"
#include "common/ledger_sort.h"  // SortKeyTable
#include "platform/machine.h"

namespace talmero {

int RunReorder(Machine& machine);

struct SortOutcome {
  int kept = 0;      // transactions in the new accs.dta
  int dropped = 0;   // records read and dropped (zero amounts, the empty read at the end included)
  int passes = 0;    // passes of the sort
  int left_out = 0;  // transactions with an entry that has no index file
};

// The work behind the introduction, on the progress window, with its progress
// texts: index files deleted, cheques loaded, transactions compacted and
// sorted in memory, the sorted copy and the re-addressed cheques put in place
// of accs.dta and chqnos.dta as one (temporaries, a commit record, renames:
// a failure or a kill leaves both old or both new, or a record that the next
// program completes), the index set re-created. The counters are drawn every
// 64th count and at the last.
SortOutcome SortTransactions(Context& context);

// The progress lines on row 10 of the progress window, drawn whole.
void ShowCompacting(Context& context, int read, int written);
void ShowSorting(Context& context, int element, int pass);
void ShowWriting(Context& context, int record);
void ShowIndexing(Context& context, int record, int last);

// The same lines, shown for every record of a phase: a line is drawn whole
// when it is first shown and whenever one of its numbers changes width;
// otherwise only the numbers that changed are rewritten. The screen is the
// same as with the Show functions, for a fraction of the work. Each phase
// has its own line, so a new phase always starts with a whole line.
class ReorderProgress {
 public:
  explicit ReorderProgress(Context& context) : c_(context) {}
  void Compacting(int read, int written);
  void Sorting(int element, int pass);
  void Writing(int record);
  void Indexing(int record, int last);

 private:
  enum class Kind { kNone, kCompacting, kSorting, kWriting, kIndexing };
  // first is drawn at column at, second gap columns behind it.
  template <typename Draw>
  void Show(Kind kind, std::string first, std::string second, int at, int gap, Draw draw);
  Context& c_;
  Kind kind_ = Kind::kNone;
  std::string first_, second_;
};

}  // namespace talmero
