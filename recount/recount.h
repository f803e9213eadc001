// The balance re-calculation: re-creates the category totals and current
// balances of bals.dta and the monthly category totals of anals.dta from the
// transactions of accs.dta, keeping the start balances or, first, re-entering
// them on the start-balance screen (and then writing the year file too).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "common/balance_files.h"
#include "common/record_image.h"
#include "platform/machine.h"

namespace talmero {

int RunRecount(Machine& machine);

// The re-calculation's work on the files, without its screens: bals.dta with
// its current balances and category totals made from the start balances it
// holds and the transactions of accs.dta (anything behind them unchanged),
// anals.dta with the monthly totals (made new when absent). Only reads;
// before_months runs between the two. A sum that does not fit an amount
// throws AmountOverflow, naming it.
// Each file's image holds the records the re-calculation writes; what the
// file holds behind them is kept from the file in place (InPlace).
struct RecountedFiles {
  RecordImage balances{kAmountRecordLength};
  RecordImage months{kAmountRecordLength};
  int left_out = 0;  // transactions that have no place in the tables
};
RecountedFiles RecountFiles(FileSystem& files, const std::function<void()>& before_months = {});

}  // namespace talmero
