// The balance re-calculation: re-creates the category totals and current
// balances of bals.dta and the monthly category totals of anals.dta from the
// transactions of accs.dta, keeping the start balances or, first, re-entering
// them on the start-balance screen (and then writing the year file too).
#pragma once

#include "platform/machine.h"

namespace talmero {

int RunRecount(Machine& machine);

}  // namespace talmero
