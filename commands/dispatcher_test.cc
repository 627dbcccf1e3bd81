/*
 * Runs commands by name through a harness and checks their answers, their failure texts and what
 * they leave in the queue. Most tests record a few events and then read the snapshot that comes
 * back, so the order of calls within a test matters. Two tests deal with the queue lock: an
 * exception that escapes while it is held shuts the queue commands off, while an ordinary error
 * reply does not. Each test has its own harness, so no stored data passes between them.
 */
#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include "commands/command_test_support.h"
#include "commands/queue_lock.h"
#include "platform/identity.h"

namespace tindlemarsh::commands {
namespace {

using testing::CommandHarness;

// Also fixes the thread of each command, so moving one between the main thread and the pool has to
// be changed here as well.
TEST(DispatcherTest, NamesMatchExactly) {
  for (const char* name :
       {"get_runtime_snapshot", "record_worker_event", "set_network_mode",
        "run_recovery_simulation", "get_enrollment_snapshot", "forget_desktop_enrollment",
        "export_worker_record", "get_autostart", "set_autostart"}) {
    ASSERT_NE(find_command(name), nullptr) << name;
    EXPECT_EQ(find_command(name)->thread, CommandThread::Main);
  }
  for (const char* name :
       {"sync_worker_events", "enroll_desktop_device", "report_desktop_device_status"}) {
    ASSERT_NE(find_command(name), nullptr) << name;
    EXPECT_EQ(find_command(name)->thread, CommandThread::Pool);
  }
  // A different case and a trailing space each make a different name.
  EXPECT_EQ(find_command("Get_Runtime_Snapshot"), nullptr);
  EXPECT_EQ(find_command("get_runtime_snapshot "), nullptr);
  EXPECT_EQ(command_not_found_message("Get_Runtime_Snapshot"),
            "Command Get_Runtime_Snapshot not found");
}

TEST(DispatcherTest, ADayThroughTheCommandsAnswersWithFreshSnapshots) {
  CommandHarness harness;
  EXPECT_EQ(harness.value("get_runtime_snapshot")["runtime"]["mode"], "idle");

  // The context is sent as "  Dock 4 " and expected back as "Dock 4", so the trimming happens
  // after decoding, which keeps the spaces.
  auto snapshot =
      harness.value("record_worker_event",
                    harness.record_arguments(1, "start_work", R"(,"workContext":"  Dock 4 ")"));
  EXPECT_EQ(snapshot["runtime"]["mode"], "working");
  EXPECT_EQ(snapshot["runtime"]["workContext"], "Dock 4");
  EXPECT_EQ(snapshot["events"].size(), 1u);

  // An extra member such as a time is ignored: the time is the native clock's.
  snapshot = harness.value(
      "record_worker_event",
      harness.record_arguments(2, "worker_note",
                               R"(,"note":"Check","occurredAt":"1999-01-01T00:00:00.000Z")"));
  // The newest event comes first, so index 0 is the note just recorded. It was sent without a
  // context of its own and shows the one begun by the earlier start.
  EXPECT_NE(snapshot["events"][0]["occurredAt"], "1999-01-01T00:00:00.000Z");
  EXPECT_EQ(snapshot["events"][0]["workContext"], "Dock 4");

  snapshot = harness.value("set_network_mode", R"({"mode":"offline"})");
  EXPECT_EQ(snapshot["networkMode"], "offline");
  // Both events recorded so far count as held, not just those that come after the switch.
  EXPECT_EQ(snapshot["queueCounts"]["heldOffline"], 2);

  snapshot = harness.value("run_recovery_simulation");
  // Index 1 is now the older event, the start of work. It has been through one recovery and is
  // held again because the mode is still offline.
  EXPECT_EQ(snapshot["events"][1]["recoveryCount"], 1);
  EXPECT_EQ(snapshot["events"][1]["lifecycle"], "held_offline");

  snapshot = harness.value("record_worker_event", harness.record_arguments(3, "stop_work"));
  EXPECT_EQ(snapshot["runtime"]["mode"], "idle");
  // The third event is accepted while offline, so recording does not depend on the network mode.
  EXPECT_EQ(snapshot["queueCounts"]["total"], 3);
}

// The failures come from different depths: the state of the runtime, the content of a note, the
// form of the event ID and the decoding of the arguments. All must leave the queue as it was.
TEST(DispatcherTest, FailingCommandsChangeNothing) {
  CommandHarness harness;
  harness.value("record_worker_event",
                harness.record_arguments(1, "start_work", R"(,"workContext":"Dock")"));
  // Taken after the first event, so the comparison covers a stored row with its lifecycle, time
  // and attempt count, and not just an empty table.
  const std::string before = harness.queue_dump();

  const struct {
    const char* name;
    std::string arguments;
    std::string message;
  } failures[] = {
      {"record_worker_event", harness.record_arguments(2, "start_work", R"(,"workContext":"X")"),
       "start_work is not allowed while the runtime is Working."},
      {"record_worker_event", harness.record_arguments(2, "worker_note", R"(,"note":"  ")"),
       "Enter a note first."},
      {"record_worker_event", R"({"input":{"eventId":"nope","kind":"stop_work"}})",
       "The local event ID is invalid."},
      {"record_worker_event", "{}",
       "invalid args `input` for command `record_worker_event`: command record_worker_event "
       "missing required key input"},
      {"set_network_mode", R"({"mode":"Offline"})",
       "invalid args `mode` for command `set_network_mode`: unknown variant `Offline`, expected "
       "`online` or `offline`"},
      {"set_network_mode", R"({"mode":1})",
       "invalid args `mode` for command `set_network_mode`: invalid type: integer `1`, expected "
       "a string"},
  };
  for (const auto& failure : failures) {
    const auto reply = harness.call(failure.name, failure.arguments);
    EXPECT_FALSE(reply.ok) << failure.arguments;
    EXPECT_EQ(reply.text(), failure.message);
    // Compared after each failure, so a command that did write something is named by its own
    // arguments.
    EXPECT_EQ(harness.queue_dump(), before) << failure.arguments;
  }
}

// Sending the same event ID again succeeds without adding a second event.
TEST(DispatcherTest, ARetriedEventAnswersTheCurrentSnapshot) {
  CommandHarness harness;
  const auto arguments = harness.record_arguments(1, "start_work", R"(,"workContext":"Dock")");
  const auto first = harness.value("record_worker_event", arguments);
  harness.value("record_worker_event", harness.record_arguments(2, "start_break"));
  const auto retried = harness.value("record_worker_event", arguments);
  // Three calls were made but only two events are stored. The mode is the present one, "break",
  // and not the "working" that the first call had answered.
  EXPECT_EQ(retried["queueCounts"]["total"], 2);
  EXPECT_EQ(retried["runtime"]["mode"], "break");
  EXPECT_NE(retried, first);
}

// The failure lasts beyond the operation that caused it: each later queue command is refused,
// while commands that only use the enrollment data still answer.
TEST(DispatcherTest, APoisonedLockStopsQueueCommandsOnly) {
  CommandHarness harness;
  try {
    auto access = lock_queue(harness.state());
    ASSERT_TRUE(access);
    // Thrown while `access` is still held, so the lock is released by the unwinding of the stack.
    // Leaving the block normally would not poison it.
    throw std::runtime_error("an operation ended abnormally");
  } catch (const std::runtime_error&) {
  }
  for (const char* name :
       {"get_runtime_snapshot", "run_recovery_simulation", "sync_worker_events"}) {
    const auto reply = harness.call(name);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.text(), "The local queue is unavailable because its lock was poisoned.");
  }
  // The arguments are valid here and in the next call, so a decoding error cannot take the place
  // of the lock's text.
  EXPECT_EQ(harness
                .call("record_worker_event",
                      harness.record_arguments(1, "start_work", R"(,"workContext":"D")"))
                .text(),
            "The local queue is unavailable because its lock was poisoned.");
  EXPECT_EQ(harness.call("set_network_mode", R"({"mode":"offline"})").text(),
            "The local queue is unavailable because its lock was poisoned.");

  EXPECT_EQ(harness.value("get_enrollment_snapshot")["enrolled"], false);
  EXPECT_EQ(harness.value("forget_desktop_enrollment")["enrolled"], false);
}

TEST(DispatcherTest, AnErrorValueDoesNotPoisonTheLock) {
  CommandHarness harness;
  // Nothing has been recorded yet, and the simulation is expected to fail. It does so with a reply
  // and not an exception, so the next command can still take the lock.
  EXPECT_FALSE(harness.call("run_recovery_simulation").ok);
  EXPECT_TRUE(harness.call("get_runtime_snapshot").ok);
}

TEST(DispatcherTest, EnrollmentCommandsAnswerUnconfiguredAndNotEnrolled) {
  CommandHarness harness;
  // The claim token here is malformed, yet the expected answer speaks of the configuration, so
  // that is reported first.
  for (const auto& [name, arguments] :
       {std::pair{"enroll_desktop_device",
                  R"({"input":{"claimToken":"not a token","workerLabel":"x"}})"},
        std::pair{"report_desktop_device_status", "{}"}}) {
    const auto reply = harness.call(name, arguments);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.text(), "Desktop enrollment is not configured for this build.");
  }
  // The whole text is compared, so the order of the members and the explicit nulls are part of
  // what is checked. The platform comes from the build, while the architecture is expected to be
  // x86_64.
  EXPECT_EQ(harness.call("get_enrollment_snapshot").text(),
            R"({"serviceConfigured":false,"enrolled":false,"deviceId":null,)"
            R"("organizationId":null,"workerLabel":null,"platform":")" +
                std::string(platform::kBuildPlatform) +
                R"(","architecture":"x86_64","appVersion":"0.1.2","enrolledAt":null,)"
                R"("lastReportedAt":null,"policy":null,"eligibleForTarget":null})");
}

}  // namespace
}  // namespace tindlemarsh::commands
