/*
 * Answers the window's commands for saving the worker's record as CSV and for opening the program
 * at sign-in. An export asks for a place, copies the events out under the queue lock, then writes
 * the file once the lock is released; a step that fails ends it with an error text. Both sign-in
 * commands finish in the same helper, which reads the setting back from the platform instead of
 * echoing the argument.
 */
#include "commands/worker_record_commands.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "commands/arguments.h"
#include "commands/queue_lock.h"
#include "platform/autostart.h"
#include "platform/program_file.h"
#include "worker_record/record_file.h"
#include "worker_record/worker_record_csv.h"

namespace tindlemarsh::commands {
namespace {

constexpr char kNoWindow[] = "Your record can be exported only from the program's window.";
constexpr char kNotSaved[] = "Your record could not be saved: ";
constexpr char kAutostartUnknown[] = "Opening at sign-in could not be checked: ";
constexpr char kAutostartUnchanged[] = "Opening at sign-in could not be changed: ";

// Members keep the order they are written in, so an export's answer starts with `saved`; plain
// nlohmann::json would sort `fileName` ahead of it.
std::string compact(const nlohmann::ordered_json& value) {
  // A file name need not be valid UTF-8; the page is shown a readable stand-in.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The caller supplies the lead-in because the same failed read ends a question in one command and
// a change in the other.
CommandReply autostart_state(const char* lead_in) {
  const auto enabled = platform::autostart_enabled();
  if (!enabled) return CommandReply::failure(lead_in + enabled.error());
  return CommandReply::success(compact({{"enabled", *enabled}}));
}

}  // namespace

CommandReply export_worker_record(state::DesktopState& state, const nlohmann::json&) {
  if (state.save_location == nullptr) return CommandReply::failure(kNoWindow);
  const auto chosen = state.save_location->choose(
      worker_record::record_file_name(std::chrono::system_clock::now()));
  if (!chosen) return CommandReply::success(R"({"saved":false,"fileName":null})");

  // Filled under the lock but used after it, so a slow disk does not hold up commands waiting for
  // the queue.
  std::vector<queue::QueuedEventView> events;
  {
    // Read from the file, every event opened: the queue holds its events as their snapshot text.
    auto access = lock_queue(state);
    if (!access) return CommandReply::failure(access.error());
    auto loaded = access->store().load_events();
    if (!loaded) return CommandReply::failure(loaded.error());
    events = std::move(*loaded);
  }
  if (auto written =
          worker_record::write_file_whole(*chosen, worker_record::worker_record_csv(events));
      !written) {
    return CommandReply::failure(kNotSaved + written.error());
  }
  return CommandReply::success(
      compact({{"saved", true}, {"fileName", chosen->filename().string()}}));
}

CommandReply get_autostart(state::DesktopState&, const nlohmann::json&) {
  return autostart_state(kAutostartUnknown);
}

CommandReply set_autostart(state::DesktopState&, const nlohmann::json& arguments) {
  const auto enabled = decode_enabled(arguments, "set_autostart");
  if (!enabled) return CommandReply::failure(enabled.error());
  tl::expected<void, std::string> changed;
  if (*enabled) {
    // Only switching on needs the program's path, so switching off does not depend on finding it.
    const auto program = platform::installed_program_file();
    if (!program) return CommandReply::failure(kAutostartUnchanged + program.error());
    changed = platform::enable_autostart(*program);
  } else {
    changed = platform::disable_autostart();
  }
  if (!changed) return CommandReply::failure(kAutostartUnchanged + changed.error());
  return autostart_state(kAutostartUnchanged);
}

}  // namespace tindlemarsh::commands
