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

// The dates of a file's records read near one reference year, for the work
// on every transaction: what IsRecordDate and IsoDateInto say of a date, from
// one reading of its six bytes.
class DateReader {
 public:
  explicit DateReader(int reference_year);

  struct Reading {
    int yymmdd = -1;           // the digits as the number yymmdd; -1 when they are not six digits
    bool record_date = false;  // IsRecordDate
    bool calendar = false;     // IsoDateInto gives a date
    int iso = 0;               // that date as the number yyyymmdd (when calendar)
  };
  // date: six bytes.
  Reading Read(const char* date) const {
    Reading reading;
    for (int i = 0; i < 6; ++i)
      if (static_cast<unsigned>(date[i] - '0') > 9) return reading;
    const int day = (date[0] - '0') * 10 + (date[1] - '0'), month = (date[2] - '0') * 10 + (date[3] - '0');
    const int yy = (date[4] - '0') * 10 + (date[5] - '0');
    reading.yymmdd = yy * 10000 + month * 100 + day;
    if (day < 1 || day > 31 || month < 1 || month > 12) return reading;
    reading.record_date = true;
    static constexpr int kLongest[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (day > kLongest[month]) return reading;
    // 29 February only in a leap year of the full year (never where the
    // two digits are no multiple of 4).
    if (month == 2 && day == 29 && !leap_[static_cast<std::size_t>(yy)]) return reading;
    const int year = year_[static_cast<std::size_t>(yy)];
    if (year < 0) return reading;
    reading.calendar = true;
    reading.iso = year * 10000 + month * 100 + day;
    return reading;
  }

 private:
  std::array<int, 100> year_{};  // NearestYear of each two-digit year; -1 outside 0 to 9999
  std::array<bool, 100> leap_{};
};

// The reference year when the year file gives none: two-digit years are then
// read as 1980 to 2079.
inline constexpr int kFallbackReferenceYear = 2030;

}  // namespace talmero
