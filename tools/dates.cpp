/*
 * Checks ddmmyy text and turns it into ISO dates, taking the century from a reference year.
 * StartYear derives that reference from the two records of the year file, and the conversions then
 * place a two-digit year through NearestYear. IsoDateInto works out one date from scratch, while
 * the IsoDates constructor fills a table so that many dates share one century calculation.
 */
#include "tools/dates.h"

#include <cmath>

#include "common/amount.h"

namespace talmero {

namespace {

// Callers must first have checked that both characters exist and are digits.
int TwoDigits(std::string_view text, std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); }

bool LeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

bool IsValidDate(std::string_view ddmmyy) {
  if (ddmmyy.size() != 6) return false;
  for (char c : ddmmyy)
    if (c < '0' || c > '9') return false;
  // CheckDate on six digits, without its general reading of numbers.
  const int day = TwoDigits(ddmmyy, 0), month = TwoDigits(ddmmyy, 2), year = TwoDigits(ddmmyy, 4);
  if (day < 1 || day > 31 || month < 1 || month > 12) return false;
  if (day > 30 && (month == 4 || month == 6 || month == 9 || month == 11)) return false;
  // 290200 passes here because only two digits of the year are known; IsoDateInto refuses it once
  // the full year proves to be 1900.
  if (month == 2 && (day > 29 || (day > 28 && year % 4 != 0))) return false;
  return true;
}

bool IsRecordDate(std::string_view ddmmyy) {
  if (ddmmyy.size() != 6) return false;
  for (char c : ddmmyy)
    if (c < '0' || c > '9') return false;
  const int day = TwoDigits(ddmmyy, 0), month = TwoDigits(ddmmyy, 2);
  return day >= 1 && day <= 31 && month >= 1 && month <= 12;
}

int NearestYear(int two_digits, int reference_year) {
  // Distance forward from the reference, within -50 .. 49.
  int offset = ((two_digits - reference_year) % 100 + 100) % 100;
  // With reference 1990, 89 gives offset 99, which becomes -1 and so 1989; 39 gives 49 and stays
  // 2039.
  if (offset >= 50) offset -= 100;
  return reference_year + offset;
}

std::optional<int> StartYear(std::string_view year_label, std::string_view start_date) {
  const double label = NumericValue(year_label);
  const bool label_names_year = label >= 1000 && label <= 9999;
  const int reference = label_names_year ? static_cast<int>(std::floor(label)) : kFallbackReferenceYear;
  const std::string_view date = start_date.substr(0, std::min<std::size_t>(start_date.size(), 6));
  // A valid date outweighs the label: label 1990 with 010189 gives 1989.
  if (IsValidDate(date)) return NearestYear(TwoDigits(date, 4), reference);
  if (label_names_year) return reference;
  return std::nullopt;
}

bool IsoDateInto(std::string_view ddmmyy, int reference_year, IsoDateText& out) {
  if (!IsValidDate(ddmmyy)) return false;
  const int day = TwoDigits(ddmmyy, 0), month = TwoDigits(ddmmyy, 2);
  const int year = NearestYear(TwoDigits(ddmmyy, 4), reference_year);
  // This test needs the full year, so it follows NearestYear; out is assigned only after the last
  // check.
  if (month == 2 && day == 29 && !LeapYear(year)) return false;
  if (year < 0 || year > 9999) return false;
  out = {static_cast<char>('0' + year / 1000),      static_cast<char>('0' + year / 100 % 10),
         static_cast<char>('0' + year / 10 % 10),   static_cast<char>('0' + year % 10),
         '-', ddmmyy[2], ddmmyy[3], '-', ddmmyy[0], ddmmyy[1]};
  return true;
}

IsoDates::IsoDates(int reference_year) {
  for (int yy = 0; yy < 100; ++yy) {
    const int year = NearestYear(yy, reference_year);
    Year& y = years_[static_cast<std::size_t>(yy)];
    // Reference 9999 places 00 in 10000, so that entry stays out of range and YearOf refuses its
    // dates.
    y.in_range = year >= 0 && year <= 9999;
    y.leap = LeapYear(year);
    if (y.in_range) y.number = static_cast<std::uint32_t>(year);
    if (y.in_range)
      y.digits = {static_cast<char>('0' + year / 1000), static_cast<char>('0' + year / 100 % 10),
                  static_cast<char>('0' + year / 10 % 10), static_cast<char>('0' + year % 10)};
  }
}

std::optional<std::string> IsoDate(std::string_view ddmmyy, int reference_year) {
  IsoDateText text;
  if (!IsoDateInto(ddmmyy, reference_year, text)) return std::nullopt;
  return std::string(text.data(), text.size());
}

}  // namespace talmero
