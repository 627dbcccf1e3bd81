#include <windows.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>

#include "platform/local_time_windows.h"
#include "platform/system_text_windows.h"
#include "platform/test_time_zone.h"

namespace tindlemarsh::platform::testing {
namespace {

// The Windows zones with the same rules as the tz zones the tests use.
const std::map<std::string, std::wstring> kWindowsNames = {
    {"America/New_York", L"Eastern Standard Time"},
    {"America/Phoenix", L"US Mountain Standard Time"},
    {"Asia/Kolkata", L"India Standard Time"},
    {"Australia/Sydney", L"AUS Eastern Standard Time"},
    {"Europe/Berlin", L"W. Europe Standard Time"},
    {"UTC", L"UTC"},
};

// A zone's entry as the time-zone database stores it in its TZI value.
struct StoredRules {
  LONG bias;
  LONG standard_bias;
  LONG daylight_bias;
  SYSTEMTIME standard_date;
  SYSTEMTIME daylight_date;
};

template <std::size_t N>
void read_name(const std::wstring& key, const wchar_t* value, WCHAR (&out)[N]) {
  WCHAR text[256]{};
  DWORD size = sizeof text;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), value, RRF_RT_REG_SZ, nullptr, text, &size) !=
      ERROR_SUCCESS) {
    throw std::runtime_error("the time-zone database lacks a name of " + windows::narrow(key));
  }
  std::wstring_view name(text);
  name = name.substr(0, N - 1);
  std::copy(name.begin(), name.end(), out);
  out[name.size()] = L'\0';
}

// The zone as GetDynamicTimeZoneInformation would give it for a PC set to it: the base rules
// from the database, and its key name, through which the system finds the yearly entries.
DYNAMIC_TIME_ZONE_INFORMATION zone_from_database(const std::wstring& name) {
  const std::wstring key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones\\" + name;
  StoredRules stored{};
  DWORD size = sizeof stored;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"TZI", RRF_RT_REG_BINARY, nullptr, &stored,
                     &size) != ERROR_SUCCESS ||
      size != sizeof stored) {
    throw std::runtime_error("the time-zone database has no zone " + windows::narrow(name));
  }
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  zone.Bias = stored.bias;
  zone.StandardBias = stored.standard_bias;
  zone.DaylightBias = stored.daylight_bias;
  zone.StandardDate = stored.standard_date;
  zone.DaylightDate = stored.daylight_date;
  read_name(key, L"Std", zone.StandardName);
  read_name(key, L"Dlt", zone.DaylightName);
  const std::wstring_view key_name = std::wstring_view(name).substr(0, 127);
  std::copy(key_name.begin(), key_name.end(), zone.TimeZoneKeyName);
  zone.DynamicDaylightTimeDisabled = FALSE;
  return zone;
}

}  // namespace

InTimeZone::InTimeZone(const std::string& zone) {
  const auto name = kWindowsNames.find(zone);
  if (name == kWindowsNames.end()) {
    throw std::invalid_argument("no Windows time zone is known for " + zone);
  }
  windows::use_time_zone_for_testing(zone_from_database(name->second));
}

InTimeZone::~InTimeZone() { windows::use_time_zone_for_testing(std::nullopt); }

}  // namespace tindlemarsh::platform::testing
