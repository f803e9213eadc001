/*
 * Judges a ddmmyy text by its numbers, refusing at the first rule broken.
 */
#include "common/date_check.h"

#include "common/amount.h"

namespace talmero {

bool CheckDate(std::string_view date) {
  const auto part = [&date](std::size_t start, std::size_t count) {
    // substr throws for a start past the end, which a short entry would give.
    return start < date.size() ? date.substr(start, count) : std::string_view();
  };
  const double day = NumericValue(part(0, 2));
  const double month = NumericValue(part(2, 2));
  // In a four-character entry these are the month's digits again: 2902 gives year 2 and is refused
  // below.
  const double year = NumericValue(date.size() >= 2 ? date.substr(date.size() - 2) : date);
  if (day > 31) return false;
  if (month > 12) return false;
  if (day == 0) return false;
  if (month == 0) return false;
  if (day > 30 && (month == 4 || month == 6 || month == 9 || month == 11)) return false;
  if (day > 29 && month == 2) return false;
  // Year 00 counts as a leap year: 290200 passes.
  if (day > 28 && month == 2 && static_cast<long long>(year) % 4 != 0) return false;
  return true;
}

}  // namespace talmero
