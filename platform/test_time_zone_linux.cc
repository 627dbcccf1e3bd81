/*
 * Switches TZ for the object's lifetime and then restores its earlier value or absence, calling
 * tzset() after each change so the C library rereads it.
 */
#include <cstdlib>
#include <ctime>

#include "platform/test_time_zone.h"

namespace tindlemarsh::platform::testing {

InTimeZone::InTimeZone(const std::string& zone) {
  if (const char* previous = std::getenv("TZ")) previous_ = previous;
  ::setenv("TZ", zone.c_str(), 1);
  ::tzset();
}

InTimeZone::~InTimeZone() {
  if (previous_) {
    ::setenv("TZ", previous_->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace tindlemarsh::platform::testing
