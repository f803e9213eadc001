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
#include <bit>
#include <cstdint>
#include <cstring>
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

// IsoDateInto for the dates of many records, by arithmetic on the six
// bytes: the century of each two-digit year worked out once.
class IsoDates {
 public:
  explicit IsoDates(int reference_year);
  // IsoDateInto(ddmmyy, reference_year, out).
  bool Into(std::string_view ddmmyy, IsoDateText& out) const { return Put(ddmmyy, out.data()); }
  // The same written at out (10 bytes).
  bool Put(std::string_view ddmmyy, char* out) const {
    const Year* valid = YearOf(ddmmyy);
    if (valid == nullptr) return false;
    const Year& year = *valid;
    const char* d = ddmmyy.data();
    // The first eight bytes as one word and the day as two, so that a copy
    // of the text reads back whole words that were stored whole.
    std::uint32_t digits;
    std::uint16_t mm, dd;
    std::memcpy(&digits, year.digits.data(), 4);
    std::memcpy(&mm, d + 2, 2);
    std::memcpy(&dd, d, 2);
    std::uint64_t head;
    if constexpr (std::endian::native == std::endian::little)
      head = digits | std::uint64_t{'-'} << 32 | std::uint64_t{mm} << 40 | std::uint64_t{'-'} << 56;
    else
      head = std::uint64_t{digits} << 32 | std::uint64_t{'-'} << 24 | std::uint64_t{mm} << 8 | std::uint64_t{'-'};
    std::memcpy(out, &head, 8);
    std::memcpy(out + 8, &dd, 2);
    return true;
  }
  // The same date as the number yyyymmdd (which sorts as the ISO text
  // does); 0 where Into gives false.
  std::uint32_t Key(std::string_view ddmmyy) const {
    const Year* year = YearOf(ddmmyy);
    if (year == nullptr) return 0;
    const char* d = ddmmyy.data();
    const auto day = static_cast<std::uint32_t>((d[0] - '0') * 10 + (d[1] - '0'));
    const auto month = static_cast<std::uint32_t>((d[2] - '0') * 10 + (d[3] - '0'));
    return year->number * 10000 + month * 100 + day;
  }

 private:
  struct Year;
  // The year of a date that Into accepts; nullptr for any other text.
  const Year* YearOf(std::string_view ddmmyy) const {
    if (ddmmyy.size() != 6) return nullptr;
    const char* d = ddmmyy.data();
    for (int i = 0; i < 6; ++i)
      if (static_cast<unsigned>(d[i] - '0') > 9) return nullptr;
    const int day = (d[0] - '0') * 10 + (d[1] - '0'), month = (d[2] - '0') * 10 + (d[3] - '0');
    const std::size_t yy = static_cast<std::size_t>((d[4] - '0') * 10 + (d[5] - '0'));
    const Year& year = years_[yy];
    if (day < 1 || day > 31 || month < 1 || month > 12 || !year.in_range) return nullptr;
    if (day > 30 && (month == 4 || month == 6 || month == 9 || month == 11)) return nullptr;
    // CheckDate's rule on the two digits, then the leap year of the full one.
    if (month == 2 && (day > 29 || (day > 28 && yy % 4 != 0) || (day == 29 && !year.leap))) return nullptr;
    return &year;
  }
  struct Year {
    std::uint32_t number = 0;
    std::array<char, 4> digits{};
    bool leap = false;
    bool in_range = false;  // 0 to 9999
  };
  std::array<Year, 100> years_{};
};

// The reference year when the year file gives none: two-digit years are then
// read as 1980 to 2079.
inline constexpr int kFallbackReferenceYear = 2030;

}  // namespace talmero
