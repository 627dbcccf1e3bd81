#pragma once

#include <optional>
#include <string>

namespace tindlemarsh::platform::testing {

// Makes the PC's time zone, as local_time() sees it, the one named (as the tz database names
// it) while the object lives. Linux selects it through TZ; Windows, where TZ must change
// nothing, takes the zone of the same rules from the system's own database. Throws for a zone
// the tests have no Windows name for.
class InTimeZone {
 public:
  explicit InTimeZone(const std::string& zone);
  InTimeZone(const InTimeZone&) = delete;
  InTimeZone& operator=(const InTimeZone&) = delete;
  ~InTimeZone();

 private:
  std::optional<std::string> previous_;
};

}  // namespace tindlemarsh::platform::testing
