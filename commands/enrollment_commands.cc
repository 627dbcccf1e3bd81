#include "commands/enrollment_commands.h"

#include "enrollment/enrollment_snapshot.h"

namespace tindlemarsh::commands {

CommandReply get_enrollment_snapshot(app::DesktopState& state, const nlohmann::json&) {
  auto& enrollment = state.enrollment;
  auto snapshot = enrollment.store.enrollment_snapshot(enrollment.hosted.is_configured());
  if (!snapshot) return CommandReply::failure(snapshot.error());
  return CommandReply::success(enrollment::to_json(*snapshot));
}

CommandReply forget_desktop_enrollment(app::DesktopState& state, const nlohmann::json&) {
  auto& enrollment = state.enrollment;
  auto snapshot = enrollment.store.forget_enrollment(enrollment.hosted.is_configured());
  if (!snapshot) return CommandReply::failure(snapshot.error());
  return CommandReply::success(enrollment::to_json(*snapshot));
}

}  // namespace tindlemarsh::commands
