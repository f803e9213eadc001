// Dates of the data files (ddmmyy, a two-digit year) as ISO dates.
//
// The century: the start of the accounts is the reference. Its year is the
// two-digit year of StartDate, in the century that the leading number of the
// YearLabel names when that is a four-digit year ("1990/91" names 1990), and
// otherwise read as 1980 to 2079 (no set of these accounts starts before
// 1980). Every other two-digit year is placed in the century that puts it
// nearest the start year: from 50 years before it to 49 years after.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace talmero {

// Six digits that CheckDate accepts as a date.
bool IsValidDate(std::string_view ddmmyy);

// Six digits with a day 01 to 31 and a month 01 to 12: what the data files
// need of a transaction's date (it sorts, and has a month for the monthly
// totals), whether or not the day exists in that month.
bool IsRecordDate(std::string_view ddmmyy);

// The full year of the start of the accounts, from the two records of
// YEAR.dta; nullopt when StartDate is not a valid date and the YearLabel
// names no four-digit year.
std::optional<int> StartYear(std::string_view year_label, std::string_view start_date);

// The year with the given last two digits nearest the reference year (from
// reference - 50 to reference + 49).
int NearestYear(int two_digits, int reference_year);

// "1990-04-01" for a valid ddmmyy date (29 February only in a leap year of
// the full year); nullopt otherwise.
std::optional<std::string> IsoDate(std::string_view ddmmyy, int reference_year);
// The same into a fixed buffer, for the work on every transaction: false
// (out unchanged) where IsoDate gives nullopt.
using IsoDateText = std::array<char, 10>;
bool IsoDateInto(std::string_view ddmmyy, int reference_year, IsoDateText& out);

// The reference year when the year file gives none: two-digit years are then
// read as 1980 to 2079.
inline constexpr int kFallbackReferenceYear = 2030;

}  // namespace talmero
