#include "platform/autostart.h"

namespace tindlemarsh::platform {

// Opening at sign-in follows the desktop's autostart folder, which Windows does not have; its
// own form (the per-user Run key, set by the installer) is not built yet. Every call says so
// rather than pretending to have changed something.
namespace {
constexpr const char* kNotOnThisSystem = "Opening at sign-in is not available on Windows yet.";
}  // namespace

tl::expected<AutostartEntry, std::string> running_program_autostart_entry() {
  return tl::unexpected(std::string(kNotOnThisSystem));
}

bool autostart_entry_exists(const AutostartEntry&) { return false; }

tl::expected<void, std::string> write_autostart_entry(const AutostartEntry&) {
  return tl::unexpected(std::string(kNotOnThisSystem));
}

tl::expected<void, std::string> remove_autostart_entry(const AutostartEntry&) {
  return tl::unexpected(std::string(kNotOnThisSystem));
}

}  // namespace tindlemarsh::platform
