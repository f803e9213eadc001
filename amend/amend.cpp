#include "amend/amend.h"

#include "common/balance_files.h"
#include "common/frame.h"
#include "common/settings.h"
#include "startbalance/start_balance_screen.h"

namespace talmero {

namespace {

void Amend(Context& c) {
  StartUp(c, FunctionKeys::kAbandonAndSave);
  RequireReplaceable(c, {kBalancesFile, kYearFile});
  // Whatever the outcome, the main program comes next; when the balances
  // were saved the screen's " Please wait " window stays up until it starts.
  StartBalanceScreen(c, StartBalanceVariant::kAmendment);
  c.screen.SetColour(7, 0);
  ReturnToMain(c);
}

}  // namespace

int RunAmend(Machine& machine) { return RunProgram(machine, "amend", Amend); }

}  // namespace talmero
