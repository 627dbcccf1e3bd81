/*
 * Holds the fixed table that ties each command name to its handler and to the thread it must run
 * on, and looks entries up by name. It runs nothing itself: callers take the entry and use its
 * thread and handler, or build one of the two failure texts for a name.
 */
#include "commands/dispatcher.h"

#include <array>

#include "commands/enrollment_commands.h"
#include "commands/queue_commands.h"
#include "commands/sync_command.h"
#include "commands/worker_record_commands.h"

namespace tindlemarsh::commands {
namespace {

// Commands that may call the hosted service are marked for the pool, so waiting on the network
// does not hold up the main thread.
constexpr std::array kCommands = {
    Command{"get_runtime_snapshot", CommandThread::Main, &get_runtime_snapshot},
    Command{"record_worker_event", CommandThread::Main, &record_worker_event},
    Command{"set_network_mode", CommandThread::Main, &set_network_mode},
    Command{"run_recovery_simulation", CommandThread::Main, &run_recovery_simulation},
    Command{"sync_worker_events", CommandThread::Pool, &sync_worker_events},
    Command{"get_enrollment_snapshot", CommandThread::Main, &get_enrollment_snapshot},
    Command{"enroll_desktop_device", CommandThread::Pool, &enroll_desktop_device},
    Command{"report_desktop_device_status", CommandThread::Pool, &report_desktop_device_status},
    Command{"forget_desktop_enrollment", CommandThread::Main, &forget_desktop_enrollment},
    // The save dialog belongs to the window's thread.
    Command{"export_worker_record", CommandThread::Main, &export_worker_record},
    Command{"get_autostart", CommandThread::Main, &get_autostart},
    Command{"set_autostart", CommandThread::Main, &set_autostart},
};

}  // namespace

// The pointer leads into the constant table, so it stays good for the whole run and must not be
// freed. Names are compared whole, so a trailing space or another case finds nothing.
const Command* find_command(std::string_view name) {
  for (const auto& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

std::string command_not_found_message(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

std::string ended_unexpectedly_message(std::string_view name) {
  return "Command " + std::string(name) + " ended unexpectedly.";
}

}  // namespace tindlemarsh::commands
