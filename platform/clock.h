// The time of day, as the programs need it: when a snapshot of a set is
// taken. The real clock is the system's; the test machine's is set by the
// test.
#pragma once

#include <cstdint>
#include <string>

namespace talmero {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since 1970-01-01 00:00 UTC.
  virtual std::int64_t Now() = 0;
};

// The system's clock.
class SystemClock : public Clock {
 public:
  std::int64_t Now() override;
};

// The calendar date and time of a moment in UTC, as "YYYYMMDD-HHMMSS" (compact,
// for names: they sort as the moments do) or "YYYY-MM-DD HH:MM:SS UTC".
std::string CompactUtc(std::int64_t seconds);
std::string ReadableUtc(std::int64_t seconds);

}  // namespace talmero
