#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/local_time.h"
#include "platform/test_time_zone.h"

namespace tindlemarsh::platform {
namespace {

// Sets TZ for the C runtime, as Wine passes it on from Linux or a user may set it, and puts the
// previous value back afterwards.
class WithTz {
 public:
  explicit WithTz(const char* value) {
    if (const char* previous = std::getenv("TZ")) previous_ = previous;
    ::_putenv_s("TZ", value);
    ::_tzset();
  }
  ~WithTz() {
    ::_putenv_s("TZ", previous_ ? previous_->c_str() : "");
    ::_tzset();
  }

 private:
  std::optional<std::string> previous_;
};

std::vector<std::string> local_texts() {
  using namespace std::chrono;
  const sys_seconds instants[] = {sys_days{2006y / 10 / 29} + 9h + 30min,
                                  sys_days{2025y / 7 / 1} + 16h, sys_days{2025y / 1 / 31}};
  std::vector<std::string> texts;
  for (const auto instant : instants) {
    const auto local = local_time(instant.time_since_epoch().count());
    if (!local) {
      texts.push_back("none");
      continue;
    }
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local->calendar);
    texts.push_back(std::string(text) + " " + std::to_string(local->utc_offset_seconds));
  }
  return texts;
}

TEST(LocalTimeWindowsTest, TzInTheEnvironmentChangesNothing) {
  std::vector<std::string> pc_zone;
  {
    WithTz none("");
    pc_zone = local_texts();
  }
  for (const auto& text : pc_zone) ASSERT_NE(text, "none");
  // A zone no place has: the C runtime would put every time 11:17 behind UTC.
  WithTz tz("TST+11:17");
  EXPECT_EQ(local_texts(), pc_zone);
  testing::InTimeZone zone("America/New_York");
  EXPECT_EQ(local_texts(),
            (std::vector<std::string>{"2006-10-29 04:30:00 -18000", "2025-07-01 12:00:00 -14400",
                                      "2025-01-30 19:00:00 -18000"}));
}

}  // namespace
}  // namespace tindlemarsh::platform
