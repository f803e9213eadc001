#include "tools/dates.h"

#include <cmath>

#include "common/amount.h"
#include "common/date_check.h"

namespace talmero {

namespace {

int TwoDigits(std::string_view text, std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); }

bool LeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

bool IsValidDate(std::string_view ddmmyy) {
  if (ddmmyy.size() != 6) return false;
  for (char c : ddmmyy)
    if (c < '0' || c > '9') return false;
  return CheckDate(ddmmyy);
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
  if (offset >= 50) offset -= 100;
  return reference_year + offset;
}

std::optional<int> StartYear(std::string_view year_label, std::string_view start_date) {
  const double label = NumericValue(year_label);
  const bool label_names_year = label >= 1000 && label <= 9999;
  const int reference = label_names_year ? static_cast<int>(std::floor(label)) : kFallbackReferenceYear;
  const std::string_view date = start_date.substr(0, std::min<std::size_t>(start_date.size(), 6));
  if (IsValidDate(date)) return NearestYear(TwoDigits(date, 4), reference);
  if (label_names_year) return reference;
  return std::nullopt;
}

std::optional<std::string> IsoDate(std::string_view ddmmyy, int reference_year) {
  if (!IsValidDate(ddmmyy)) return std::nullopt;
  const int day = TwoDigits(ddmmyy, 0), month = TwoDigits(ddmmyy, 2);
  const int year = NearestYear(TwoDigits(ddmmyy, 4), reference_year);
  if (month == 2 && day == 29 && !LeapYear(year)) return std::nullopt;
  if (year < 0 || year > 9999) return std::nullopt;
  std::string text = std::to_string(year);
  text.insert(0, 4 - text.size(), '0');
  text += '-';
  text += ddmmyy.substr(2, 2);
  text += '-';
  text += ddmmyy.substr(0, 2);
  return text;
}

}  // namespace talmero
