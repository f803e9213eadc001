// The balance re-calculation: re-creates the category totals and current
// balances of bals.dta and the monthly category totals of anals.dta from the
// transactions of accs.dta, keeping the start balances or, first, re-entering
// them on the start-balance screen (and then writing the year file too).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/machine.h"

namespace talmero {

int RunRecount(Machine& machine);

// The re-calculation's work on the files, without its screens: bals.dta with
// its current balances and category totals made from the start balances it
// holds and the transactions of accs.dta (anything behind them unchanged),
// anals.dta with the monthly totals (made new when absent). Only reads;
// before_months runs between the two. A sum that does not fit an amount
// throws AmountOverflow, naming it.
struct RecountedFiles {
  std::vector<std::uint8_t> balances;
  std::vector<std::uint8_t> months;
  int left_out = 0;  // transactions that have no place in the tables
};
RecountedFiles RecountFiles(FileSystem& files, const std::function<void()>& before_months = {});

}  // namespace talmero
