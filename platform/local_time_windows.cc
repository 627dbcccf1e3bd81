#include "platform/local_time.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "platform/local_time_windows.h"

namespace tindlemarsh::platform {
namespace windows {
namespace {

using std::chrono::sys_days;
using std::chrono::sys_seconds;

std::mutex chosen_zone_mutex;
std::optional<DYNAMIC_TIME_ZONE_INFORMATION> chosen_zone;

// The zone the PC is set to, read each time so that a change in Settings shows at once.
std::optional<DYNAMIC_TIME_ZONE_INFORMATION> current_zone() {
  {
    const std::lock_guard lock(chosen_zone_mutex);
    if (chosen_zone) return chosen_zone;
  }
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  if (::GetDynamicTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return std::nullopt;
  return zone;
}

// SYSTEMTIME covers the years 1601 to 30827.
std::optional<SYSTEMTIME> system_time_of(sys_seconds time) {
  using namespace std::chrono;
  if (time < sys_days{year{1601} / 1 / 1} || time >= sys_days{year{30828} / 1 / 1}) {
    return std::nullopt;
  }
  const auto day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  SYSTEMTIME out{};
  out.wYear = static_cast<WORD>(static_cast<int>(date.year()));
  out.wMonth = static_cast<WORD>(static_cast<unsigned>(date.month()));
  out.wDay = static_cast<WORD>(static_cast<unsigned>(date.day()));
  out.wDayOfWeek = static_cast<WORD>(weekday{day}.c_encoding());
  out.wHour = static_cast<WORD>(clock.hours().count());
  out.wMinute = static_cast<WORD>(clock.minutes().count());
  out.wSecond = static_cast<WORD>(clock.seconds().count());
  return out;
}

sys_days day_of(const SYSTEMTIME& time) {
  return sys_days{std::chrono::year{time.wYear} / time.wMonth / time.wDay};
}

sys_seconds seconds_of(const SYSTEMTIME& time) {
  return day_of(time) + std::chrono::hours{time.wHour} + std::chrono::minutes{time.wMinute} +
         std::chrono::seconds{time.wSecond};
}

struct Converted {
  SYSTEMTIME local{};
  TIME_ZONE_INFORMATION rules{};
};

// The local time by the rules the zone had in `year`. Years outside the database's yearly
// entries take the first or last entry, as Windows documents it; asked for such a year directly,
// Wine 8 answers with today's rules.
std::optional<Converted> by_rules_of(USHORT year, const DYNAMIC_TIME_ZONE_INFORMATION& zone,
                                     const SYSTEMTIME& utc) {
  auto dynamic = zone;
  DWORD first = 0, last = 0;
  if (::GetDynamicTimeZoneInformationEffectiveYears(&dynamic, &first, &last) == ERROR_SUCCESS &&
      first <= last) {
    year = static_cast<USHORT>(std::clamp<DWORD>(year, first, last));
  }
  Converted out;
  if (!::GetTimeZoneInformationForYear(year, &dynamic, &out.rules)) return std::nullopt;
  if (!::SystemTimeToTzSpecificLocalTime(&out.rules, &utc, &out.local)) return std::nullopt;
  return out;
}

// The calendar time at an instant in `zone`, by the zone's rules for that date.
std::optional<LocalTime> local_time_in(std::time_t instant,
                                       const DYNAMIC_TIME_ZONE_INFORMATION& zone) {
  const sys_seconds at{std::chrono::seconds{instant}};
  const auto utc = system_time_of(at);
  if (!utc) return std::nullopt;
  auto converted = by_rules_of(utc->wYear, zone, *utc);
  if (!converted) return std::nullopt;
  // A year's rules govern that year's local dates: near New Year the local date may lie in the
  // year before or after the UTC one, whose rules then decide.
  if (converted->local.wYear != utc->wYear) {
    const auto again = by_rules_of(converted->local.wYear, zone, *utc);
    if (again && again->local.wYear == converted->local.wYear) converted = again;
  }

  const auto& local = converted->local;
  const auto& rules = converted->rules;
  const auto local_seconds = seconds_of(local);
  LocalTime out;
  out.utc_offset_seconds = static_cast<long>((local_seconds - at).count());
  const auto day = day_of(local);
  out.calendar.tm_year = local.wYear - 1900;
  out.calendar.tm_mon = local.wMonth - 1;
  out.calendar.tm_mday = local.wDay;
  out.calendar.tm_hour = local.wHour;
  out.calendar.tm_min = local.wMinute;
  out.calendar.tm_sec = local.wSecond;
  out.calendar.tm_wday = static_cast<int>(std::chrono::weekday{day}.c_encoding());
  out.calendar.tm_yday =
      static_cast<int>((day - sys_days{std::chrono::year{local.wYear} / 1 / 1}).count());
  out.calendar.tm_isdst = out.utc_offset_seconds != -(rules.Bias + rules.StandardBias) * 60L;
  return out;
}

}  // namespace

void use_time_zone_for_testing(const std::optional<DYNAMIC_TIME_ZONE_INFORMATION>& zone) {
  const std::lock_guard lock(chosen_zone_mutex);
  chosen_zone = zone;
}

}  // namespace windows

std::optional<std::time_t> instant_of_utc(std::tm calendar) {
  const std::time_t instant = ::_mkgmtime(&calendar);
  if (instant == static_cast<std::time_t>(-1)) return std::nullopt;
  return instant;
}

// By the system's time-zone rules, never the C runtime's: that one applies this year's daylight
// saving to every year and follows a TZ variable over the PC's setting.
std::optional<LocalTime> local_time(std::time_t instant) {
  const auto zone = windows::current_zone();
  if (!zone) return std::nullopt;
  return windows::local_time_in(instant, *zone);
}

}  // namespace tindlemarsh::platform
