/*
 * Turns second counts since 1970 into UTC text. Both text functions take their fields from
 * CivilOf, which works by integer arithmetic alone, so nothing here depends on a time zone
 * setting. They differ just in the format given to snprintf.
 */
#include "platform/clock.h"

#include <chrono>
#include <cstdio>

namespace talmero {

std::int64_t SystemClock::Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

namespace {

struct Civil {
  std::int64_t year;
  unsigned month, day, hour, minute, second;
};

// The proleptic Gregorian calendar date of a day count from 1970-01-01
// (Howard Hinnant's days-to-civil algorithm), without the C library's time
// zone state.
Civil CivilOf(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  // C++ division rounds towards zero, so a moment before 1970 leaves a negative rest. Second -1
  // becomes day -1 with rest 86399, that is 1969-12-31 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Moves day 0 to 0000-03-01. With years starting in March, the leap day comes last and the month
  // lengths follow one formula.
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  Civil civil{};
  civil.day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  civil.month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  civil.year = yoe + era * 400 + (civil.month <= 2 ? 1 : 0);
  civil.hour = static_cast<unsigned>(rest / 3600);
  civil.minute = static_cast<unsigned>(rest / 60 % 60);
  civil.second = static_cast<unsigned>(rest % 60);
  return civil;
}

}  // namespace

std::string CompactUtc(std::int64_t seconds) {
  const Civil c = CivilOf(seconds);
  char text[48];
  std::snprintf(text, sizeof text, "%04lld%02u%02u-%02u%02u%02u", static_cast<long long>(c.year), c.month, c.day,
                c.hour, c.minute, c.second);
  return text;
}

std::string ReadableUtc(std::int64_t seconds) {
  const Civil c = CivilOf(seconds);
  char text[48];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02u:%02u:%02u UTC", static_cast<long long>(c.year), c.month,
                c.day, c.hour, c.minute, c.second);
  return text;
}

}  // namespace talmero
