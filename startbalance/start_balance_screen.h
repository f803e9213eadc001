// The start-balance entry screen shared by the amendment and the balance
// re-calculation programs: the year label, the start date and the 14 start
// balances in one form, saved so that every current balance keeps the
// transactions' movement on top of its new start balance.
#pragma once

#include <string>

#include "common/amount.h"
#include "common/frame.h"

namespace talmero {

enum class StartBalanceVariant {
  kAmendment,      // amend: Down accepts a field; F1 at the question abandons; saving writes YEAR.dta
  kRecalculation,  // recount: PgUp accepts a field; the caller writes YEAR.dta; windows without shadow
};

enum class StartBalanceOutcome {
  kNoHeadings,  // HEADS.dat failed the headings test: the message was shown, nothing written
  kAbandoned,   // F1: nothing written
  kSaved,       // bals.dta records 1 to 14 and 45 to 58 written (and YEAR.dta in the amendment variant)
};

struct StartBalanceResult {
  StartBalanceOutcome outcome = StartBalanceOutcome::kAbandoned;
  // The year label and start date as the screen left them (as stored in
  // YEAR.dta when untouched; empty when the headings test failed).
  std::string YearLabel;
  std::string StartDate;
};

// Shows the screen, runs its dialogue and, when the user saves, writes the
// balances. Reads HEADS.dat and YEAR.dta for reading only (absent files are
// failures) and bals.dta for reading and writing.
StartBalanceResult StartBalanceScreen(Context& context, StartBalanceVariant variant);

// The ten columns of an amount: right-aligned with two decimals, a minus sign
// before the first digit, "0.00" below 1 in magnitude. An amount that needs
// more than ten columns that way is shown, in the first form that fits, in
// whole units ("-12345679"), in millions ("12345.68m", "-1234568m") or in
// thousands of millions ("-922337bn").
std::string AmountTemplate(Amount amount);

}  // namespace talmero
