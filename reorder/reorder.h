// The transaction sort: puts accs.dta into date order, drops the logically
// deleted transactions (amount zero), re-addresses the outstanding cheques
// and re-creates the index set.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/frame.h"
#include "platform/machine.h"

namespace talmero {

class ReorderProgress;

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

// The sort's work on the files in memory, as SortTransactions does it:
// accs.dta compacted (amount-zero transactions dropped, links moved back),
// sorted into date order with the linked ones paired off, chqnos.dta
// re-addressed and compacted.
struct SortedFiles {
  std::vector<std::uint8_t> accs;                     // the new accs.dta
  std::optional<std::vector<std::uint8_t>> cheques;   // the new chqnos.dta; none when it stays as it is
  // Element r (a record number of the old accs.dta, 2 to the last read): its
  // record number in the new one; 0 for a record dropped.
  std::vector<int> new_record;
  SortOutcome outcome;  // left_out is not counted here (the index set counts it)
};
SortedFiles SortFiles(const std::vector<std::uint8_t>& accs, std::vector<std::uint8_t> cheques,
                      ReorderProgress& progress);

// Sorts elements 2 to n of keys, the positions moving with them, into
// ascending order, equal keys keeping their order. Pass 1 is a forward pass
// that finds the ascending runs; on keys already in order it is the only one.
// Each further pass merges neighbouring runs two by two. progress(i, pass)
// is called as element i is handled in a pass. Returns the number of passes.
int SortKeyTable(std::vector<float>& keys, std::vector<int>& positions,
                 const std::function<void(int element, int pass)>& progress);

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
  explicit ReorderProgress(Context& context) : c_(&context) {}
  // Progress that nobody sees: the sort's work without its screen.
  ReorderProgress() = default;
  void Compacting(int read, int written);
  void Sorting(int element, int pass);
  void Writing(int record);
  void Indexing(int record, int last);
  // Row 10 blanked between two phases; the cheques' phase announced.
  void Blank();
  void Readdressing();

 private:
  enum class Kind { kNone, kCompacting, kSorting, kWriting, kIndexing };
  // first is drawn at column at, second gap columns behind it.
  template <typename Draw>
  void Show(Kind kind, std::string first, std::string second, int at, int gap, Draw draw);
  Context* c_ = nullptr;
  Kind kind_ = Kind::kNone;
  std::string first_, second_;
};

}  // namespace talmero
