// The balance re-calculation: re-creates the category totals and current
// balances of bals.dta and the monthly category totals of anals.dta from the
// transactions of accs.dta, keeping the start balances or, first, re-entering
// them on the start-balance screen (and then writing the year file too).
#pragma once

#include "common/balance_files.h"
#include "platform/machine.h"

namespace talmero {

int RunRecount(Machine& machine);

// The monthly category totals that the re-calculation writes to anals.dta,
// from the transactions of accs.dta (records 2 to LastRecord) in the current
// directory of files; all zero when there are none. accs.dta must exist.
MonthlyAnalysis RecountMonthlyTotals(FileSystem& files);

}  // namespace talmero
