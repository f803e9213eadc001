#include "tools/dates.h"

#include <gtest/gtest.h>

#include <string>

namespace talmero {
namespace {

// The reader of a whole file's dates says of every six-byte date what the
// rules one by one say: every six digits, and texts that are none, for
// reference years that put the centuries' edges and the ends of the
// four-digit years in reach.
TEST(DateReaderTest, SaysWhatTheRulesSayOfEverySixDigits) {
  for (const int reference : {kFallbackReferenceYear, 1990, 2000, 1000, 1049, 9960, 9999}) {
    SCOPED_TRACE(reference);
    const DateReader reader(reference);
    std::string date(6, '0');
    int mismatches = 0;
    for (int n = 0; n < 1000000 && mismatches < 5; ++n) {
      for (int i = 5, v = n; i >= 0; --i, v /= 10) date[static_cast<std::size_t>(i)] = static_cast<char>('0' + v % 10);
      const DateReader::Reading reading = reader.Read(date.data());
      IsoDateText iso;
      const bool calendar = IsoDateInto(date, reference, iso);
      const int yymmdd = std::stoi(date.substr(4, 2) + date.substr(2, 2) + date.substr(0, 2));
      int iso_number = 0;
      if (calendar)
        iso_number = std::stoi(std::string(iso.data(), 4) + std::string(iso.data() + 5, 2) + std::string(iso.data() + 8, 2));
      if (reading.yymmdd != yymmdd || reading.record_date != IsRecordDate(date) || reading.calendar != calendar ||
          (calendar && reading.iso != iso_number)) {
        ADD_FAILURE() << date;
        ++mismatches;
      }
    }
    for (const char* odd : {"      ", "ab0190", "1.5e01", "-10190", " 10190", "01019\x80", "\xff\x30\x30\x30\x30\x30"}) {
      const DateReader::Reading reading = reader.Read(odd);
      EXPECT_EQ(reading.yymmdd, -1) << odd;
      EXPECT_FALSE(reading.record_date) << odd;
      EXPECT_FALSE(reading.calendar) << odd;
    }
  }
}

}  // namespace
}  // namespace talmero
