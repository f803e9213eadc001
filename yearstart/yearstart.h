#pragma once

#include "platform/machine.h"

namespace talmero {

// The start-date program: shows the accounts start date of YEAR.dta, takes a
// new one, checks and confirms it, rewrites record 2 and starts the main
// program. Returns the exit status (the real machine never returns from the
// start of the main program).
int RunYearstart(Machine& machine);

}  // namespace talmero
