/*
 * Answers the enrollment commands: each one asks the enrollment store or the hosted service for a
 * new snapshot and replies with it as JSON, or with the error text unchanged. Everything needed
 * comes from `state.enrollment`, and the queue is not touched.
 */
#include "commands/enrollment_commands.h"

#include "commands/arguments.h"
#include "enrollment/enrollment_snapshot.h"
#include "hosted/device_enrollment.h"

namespace tindlemarsh::commands {

CommandReply get_enrollment_snapshot(state::DesktopState& state, const nlohmann::json&) {
  auto& enrollment = state.enrollment;
  // The store is told from outside whether a service is configured, since that is known to the
  // hosted side.
  auto snapshot = enrollment.store.enrollment_snapshot(enrollment.hosted.is_configured());
  if (!snapshot) return CommandReply::failure(snapshot.error());
  return CommandReply::success(enrollment::to_json(*snapshot));
}

CommandReply forget_desktop_enrollment(state::DesktopState& state, const nlohmann::json&) {
  auto& enrollment = state.enrollment;
  auto snapshot = enrollment.store.forget_enrollment(enrollment.hosted.is_configured());
  if (!snapshot) return CommandReply::failure(snapshot.error());
  return CommandReply::success(enrollment::to_json(*snapshot));
}

CommandReply enroll_desktop_device(state::DesktopState& state, const nlohmann::json& arguments) {
  // Decoding comes first, so malformed arguments fail before any hosted call. The name is used
  // only in the error text and must match the one in the command table.
  auto input = decode_enroll_input(arguments, "enroll_desktop_device");
  if (!input) return CommandReply::failure(input.error());
  auto& enrollment = state.enrollment;
  auto snapshot = hosted::enroll_device(enrollment.hosted, enrollment.store, *input);
  if (!snapshot) return CommandReply::failure(snapshot.error());
  return CommandReply::success(enrollment::to_json(*snapshot));
}

CommandReply report_desktop_device_status(state::DesktopState& state, const nlohmann::json&) {
  auto& enrollment = state.enrollment;
  auto snapshot = hosted::report_device_status(enrollment.hosted, enrollment.store);
  if (!snapshot) return CommandReply::failure(snapshot.error());
  return CommandReply::success(enrollment::to_json(*snapshot));
}

}  // namespace tindlemarsh::commands
