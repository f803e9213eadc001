// The date rule every program applies to a typed ddmmyy date, and
// talmero-data to the dates of a set: a rule of the ledger, not of the
// screen, so that it is the same wherever a date is judged.
#pragma once

#include <string_view>

namespace talmero {

// Whether a ddmmyy entry (possibly shorter) is an acceptable date: day 1 to
// 31 and month 1 to 12 by their numeric values, no day 31 in April, June,
// September or November, none past 29 in February, and the 29th only in a
// year (the last two characters) divisible by 4.
bool CheckDate(std::string_view date);

}  // namespace talmero
