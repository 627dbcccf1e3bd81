/*
 * Answers whether signing in really opens the program, and repairs an entry that no longer does,
 * on top of each platform's autostart_program(): an entry counts only while the file it names
 * exists.
 */
#include "platform/autostart.h"

#include <system_error>

namespace tindlemarsh::platform {
namespace {

bool names_existing_file(const std::filesystem::path& program) {
  std::error_code error;
  // With the error_code overload a failed lookup gives false and does not throw.
  return !program.empty() && std::filesystem::is_regular_file(program, error);
}

}  // namespace

tl::expected<bool, std::string> autostart_enabled() {
  const auto program = autostart_program();
  if (!program) return tl::unexpected(program.error());
  return program->has_value() && names_existing_file(**program);
}

tl::expected<void, std::string> renew_autostart(const std::filesystem::path& program) {
  const auto named = autostart_program();
  if (!named) return tl::unexpected(named.error());
  // An unreadable command arrives as an empty path, which names no file, so that entry is
  // rewritten too.
  if (!named->has_value() || names_existing_file(**named)) return {};
  return enable_autostart(program);
}

}  // namespace tindlemarsh::platform
