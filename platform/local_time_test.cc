/*
 * Checks local_time against a table of instants in several zones, and instant_of_utc against known
 * dates. The instants come from std::chrono's calendar arithmetic, so they do not depend on the
 * functions under test. Each row compares the clock time, weekday, day of the year, offset and
 * daylight flag.
 */
#include "platform/local_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/test_time_zone.h"

namespace tindlemarsh::platform {
namespace {

// Gives seconds since 1970. sys_days knows no local zone, so the zone a test chooses cannot shift
// the result.
std::time_t utc(int year, unsigned month, unsigned day, int hour, int minute, int second = 0) {
  using namespace std::chrono;
  const sys_seconds at = sys_days{std::chrono::year{year} / month / day} + hours{hour} +
                         minutes{minute} + seconds{second};
  return at.time_since_epoch().count();
}

// Joins the fields into one text that also covers the weekday and the three-digit day of the year:
// October 29th 2006 ends in "Sun 302".
std::string calendar_text(const std::tm& calendar) {
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %a %j", &calendar);
  return text;
}

constexpr long kHour = 3600;

TEST(LocalTimeTest, EachInstantGetsTheRulesItsZoneHadOnThatDate) {
  const struct {
    const char* name;
    const char* zone;
    std::time_t instant;
    const char* calendar;
    long offset;
    bool daylight;
  } cases[] = {
      // Until 2006 the US fell back on October's last Sunday; from 2007 on November's first.
      {"New York 2006, after the old rule's fall back", "America/New_York",
       utc(2006, 10, 29, 9, 30), "2006-10-29 04:30:00 Sun 302", -5 * kHour, false},
      {"New York 2006, just before it", "America/New_York", utc(2006, 10, 29, 5, 30),
       "2006-10-29 01:30:00 Sun 302", -4 * kHour, true},
      {"New York 2007, still daylight on November's first Sunday", "America/New_York",
       utc(2007, 11, 4, 5, 30), "2007-11-04 01:30:00 Sun 308", -4 * kHour, true},
      {"New York 2007, after that fall back", "America/New_York", utc(2007, 11, 4, 6, 30),
       "2007-11-04 01:30:00 Sun 308", -5 * kHour, false},
      {"New York 2007, the last second before springing forward", "America/New_York",
       utc(2007, 3, 11, 6, 59, 59), "2007-03-11 01:59:59 Sun 070", -5 * kHour, false},
      {"New York 2007, springing forward in March", "America/New_York", utc(2007, 3, 11, 7, 0),
       "2007-03-11 03:00:00 Sun 070", -4 * kHour, true},
      {"New York in summer", "America/New_York", utc(2025, 7, 1, 16, 0),
       "2025-07-01 12:00:00 Tue 182", -4 * kHour, true},
      // Years before the zone's first yearly entry keep that entry's rule (the old US one):
      // today's rule would still be in daylight saving on November 1st.
      {"New York 1990, back on standard time in November", "America/New_York",
       utc(1990, 11, 1, 12, 0), "1990-11-01 07:00:00 Thu 305", -5 * kHour, false},
      {"New York 1990, daylight saving in summer", "America/New_York", utc(1990, 7, 1, 12, 0),
       "1990-07-01 08:00:00 Sun 182", -4 * kHour, true},
      {"Phoenix keeps standard time in summer", "America/Phoenix", utc(2025, 7, 1, 16, 0),
       "2025-07-01 09:00:00 Tue 182", -7 * kHour, false},
      {"Kolkata, half an hour past the full hour and past midnight", "Asia/Kolkata",
       utc(2025, 1, 31, 20, 0), "2025-02-01 01:30:00 Sat 032", 5 * kHour + 1800, false},
      {"Sydney, daylight saving over the southern summer", "Australia/Sydney",
       utc(2025, 1, 15, 0, 0), "2025-01-15 11:00:00 Wed 015", 11 * kHour, true},
      {"Sydney, standard time in July", "Australia/Sydney", utc(2025, 7, 1, 0, 0),
       "2025-07-01 10:00:00 Tue 182", 10 * kHour, false},
      {"Sydney, New Year before UTC's", "Australia/Sydney", utc(2024, 12, 31, 14, 0),
       "2025-01-01 01:00:00 Wed 001", 11 * kHour, true},
      {"UTC", "UTC", utc(2025, 1, 31, 8, 15), "2025-01-31 08:15:00 Fri 031", 0, false},
  };
  for (const auto& c : cases) {
    // Made before the conversion and kept for one iteration, so that local_time works in this
    // row's zone.
    testing::InTimeZone zone(c.zone);
    const auto local = local_time(c.instant);
    ASSERT_TRUE(local) << c.name;
    EXPECT_EQ(calendar_text(local->calendar), c.calendar) << c.name;
    // The clock text cannot tell a repeated hour apart: on November 4th 2007 New York shows 01:30
    // at both 05:30 and 06:30 UTC, first four hours behind UTC and then five.
    EXPECT_EQ(local->utc_offset_seconds, c.offset) << c.name;
    // tm_isdst is positive during daylight saving, zero outside it and negative when unknown, so
    // only a positive value counts.
    EXPECT_EQ(local->calendar.tm_isdst > 0, c.daylight) << c.name;
  }
}

TEST(LocalTimeTest, UtcCalendarTimesNameTheirInstant) {
  std::tm calendar{};
  // A tm counts years from 1900 and months from 0, so month 9 is October.
  calendar.tm_year = 2006 - 1900;
  calendar.tm_mon = 9;
  calendar.tm_mday = 29;
  calendar.tm_hour = 9;
  calendar.tm_min = 30;
  EXPECT_EQ(instant_of_utc(calendar), utc(2006, 10, 29, 9, 30));
  // Out-of-range fields carry over: the 32nd of October is November 1st.
  calendar.tm_mday = 32;
  EXPECT_EQ(instant_of_utc(calendar), utc(2006, 11, 1, 9, 30));
}

}  // namespace
}  // namespace tindlemarsh::platform
