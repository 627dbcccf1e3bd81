/*
 * Checks the rules for recording a worker's event against a real queue file: which ids are
 * accepted, when a repeat counts as a retry, in what order the checks run, and what is stored.
 * Most tests send events through record_worker_event and then read back the stored rows or the
 * state replayed from them. What is allowed depends on the events before, so the order of the
 * calls within a test matters. The last test runs two stores on one file from two threads and
 * replays the result to see that the rules held.
 */
#include "runtime/record_worker_event.h"

#include <gtest/gtest.h>

#include <future>

#include "model/runtime_state.h"
#include "platform/test_support.h"
#include "queue/queue_test_support.h"
#include "runtime/runtime_snapshot.h"
#include "support/uuid.h"

namespace tindlemarsh::runtime {
namespace {

using Kind = model::DesktopEventKind;
using platform::testing::TemporaryFolder;
using queue::testing::event_id;
using queue::testing::open_queue;
using queue::testing::queue_file;
using queue::testing::RawDatabase;

// Takes a string rather than a char, so that a character of several bytes can be repeated too.
std::string repeat(const std::string& piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// The store is declared after the folder and the credentials because it is opened with them and
// must be destroyed before them.
class RecordWorkerEventTest : public ::testing::Test {
 protected:
  RecordWorkerEventTest() : store_(open_queue(directory_.path(), credentials_)) {}

  queue::QueueResult<void> record(std::string id, Kind kind,
                                  std::optional<std::string> work_context = std::nullopt,
                                  std::optional<std::string> note = std::nullopt) {
    return record_worker_event(store_,
                               {std::move(id), kind, std::move(work_context), std::move(note)});
  }
  // Returns "<stored>" on success, so an event accepted by mistake shows up as a plain text
  // mismatch and error() is not called on a result without one.
  std::string failure(std::string id, Kind kind, std::optional<std::string> work_context = {},
                      std::optional<std::string> note = {}) {
    auto result = record(std::move(id), kind, std::move(work_context), std::move(note));
    return result ? std::string("<stored>") : result.error().display_text();
  }
  // Works because sequences start at 1 and have no gaps: with two events stored the next sequence
  // is 3.
  std::int64_t stored_count() { return store_.next_sequence().value() - 1; }
  // Replayed from the queue and returned by value, so a state kept by a test does not change when
  // later events are recorded.
  model::WorkerRuntimeState runtime() { return build_runtime_snapshot(store_).value().runtime; }

  TemporaryFolder directory_;
  platform::MemoryCredentialStore credentials_;
  queue::QueueStore store_;
};

TEST_F(RecordWorkerEventTest, EventIdsMustBeNonNilUuidsInAcceptedForms) {
  EXPECT_EQ(failure("", Kind::StartWork, "Dock"), "The local event ID is invalid.");
  EXPECT_EQ(failure("not-a-uuid", Kind::StartWork, "Dock"), "The local event ID is invalid.");
  EXPECT_EQ(failure("00000000-0000-0000-0000-000000000000", Kind::StartWork, "Dock"),
            "The local event ID cannot be empty.");
  // The nil check works on the parsed UUID, so braces make no difference. A note is not allowed
  // while Idle either, so this also shows that the id is checked before the mode.
  EXPECT_EQ(failure("{00000000-0000-0000-0000-000000000000}", Kind::WorkerNote),
            "The local event ID cannot be empty.");
  EXPECT_EQ(stored_count(), 0);

  // The URN form in upper case is accepted, but the row gets the lower-case hyphenated form.
  ASSERT_TRUE(record("urn:uuid:0F8FAD5B-D9CB-469F-A165-70867728950E", Kind::StartWork, "Dock"));
  EXPECT_EQ(store_.load_events().value().back().event_id, "0f8fad5b-d9cb-469f-a165-70867728950e");
  EXPECT_EQ(stored_count(), 1);
}

TEST_F(RecordWorkerEventTest, ARetryInAnotherFormOfTheSameUuidIsTheSameEvent) {
  const std::string lower = "0f8fad5b-d9cb-469f-a165-70867728950e";
  ASSERT_TRUE(record("{0F8FAD5B-D9CB-469F-A165-70867728950E}", Kind::StartWork, "Dock"));
  for (const std::string& retry : {lower, std::string("0F8FAD5BD9CB469FA16570867728950E"),
                                   "urn:uuid:" + lower, "{" + lower + "}"}) {
    // Switching to Yard is allowed while Working, so only the match on the UUID keeps these from
    // being stored as new events.
    ASSERT_TRUE(record(retry, Kind::SwitchContext, "Yard")) << retry;
  }
  EXPECT_EQ(stored_count(), 1);
  EXPECT_EQ(RawDatabase(queue_file(directory_.path())).single("select event_id from queued_events"),
            lower);

  // A row an earlier build stored in the form it was sent in still answers a retry.
  ASSERT_TRUE(store_.record_event("{7C9E6679-7425-40DE-944B-E07FC1F90AE7}", Kind::WorkerNote,
                                  "Dock", "earlier build"));
  // The note differs and would be allowed, so the count staying at 2 shows that the match is on
  // the id alone.
  ASSERT_TRUE(record("7c9e6679-7425-40de-944b-e07fc1f90ae7", Kind::WorkerNote, {}, "again"));
  EXPECT_EQ(stored_count(), 2);
}

TEST_F(RecordWorkerEventTest, ARetriedEventSucceedsWithoutStoringAgain) {
  ASSERT_TRUE(record(event_id(1), Kind::StartWork, "Dock"));
  // Not allowed now, and with a different content: the retry still ends quietly.
  ASSERT_TRUE(record(event_id(1), Kind::StartWork, repeat("x", 500)));
  // EndBreak is not allowed while Working; it succeeds because the repeat check comes before the
  // mode check.
  ASSERT_TRUE(record(event_id(1), Kind::EndBreak));
  EXPECT_EQ(stored_count(), 1);
}

TEST_F(RecordWorkerEventTest, ChecksRunInTheirOrderAndStoreNothingOnFailure) {
  // Refused ids are used again throughout this test. That works only because a refused event
  // leaves no row; otherwise the next use would pass as a retry.
  EXPECT_EQ(failure(event_id(1), Kind::WorkerNote, {}, "note"),
            "worker_note is not allowed while the runtime is Idle.");
  // Both length checks come before the presence checks.
  EXPECT_EQ(failure(event_id(1), Kind::StartWork, {}, repeat("n", 1001)),
            "Keep the worker note under 1000 characters.");
  // With both texts one character too long, the context is reported, as it is checked first.
  EXPECT_EQ(failure(event_id(1), Kind::StartWork, repeat("c", 161), repeat("n", 1001)),
            "Keep the work context under 160 characters.");
  // White space alone is trimmed to nothing and counts as no context.
  EXPECT_EQ(failure(event_id(1), Kind::StartWork, " \t "),
            "Choose or enter the work context first.");
  EXPECT_EQ(stored_count(), 0);

  ASSERT_TRUE(record(event_id(1), Kind::StartWork, "Dock"));
  // The mode check comes before the text checks.
  EXPECT_EQ(failure(event_id(2), Kind::StartWork, repeat("c", 200)),
            "start_work is not allowed while the runtime is Working.");
  EXPECT_EQ(failure(event_id(2), Kind::EndBreak),
            "end_break is not allowed while the runtime is Working.");
  // The ideographic space U+3000 is trimmed like an ASCII space, so this note is empty.
  EXPECT_EQ(failure(event_id(2), Kind::WorkerNote, {}, "\u3000 "), "Enter a note first.");
  EXPECT_EQ(failure(event_id(2), Kind::SwitchContext), "Choose or enter the work context first.");
  ASSERT_TRUE(record(event_id(2), Kind::StartBreak));
  EXPECT_EQ(failure(event_id(3), Kind::StartBreak),
            "start_break is not allowed while the runtime is Break.");
  // A valid context does not help: a switch during a break is refused for its mode.
  EXPECT_EQ(failure(event_id(3), Kind::SwitchContext, "Yard"),
            "switch_context is not allowed while the runtime is Break.");
  EXPECT_EQ(stored_count(), 2);
}

TEST_F(RecordWorkerEventTest, StoresTheContextInForceAndTrimmedTexts) {
  // Each piece is one character of four bytes, so this is 640 bytes but exactly 160 characters.
  // The limit therefore counts characters, not bytes.
  const std::string context_160 = repeat("\xF0\x9F\x93\xA6", 160);
  // The four added spaces would make 164 characters, so trimming must come before the length
  // check.
  ASSERT_TRUE(record(event_id(1), Kind::StartWork, "  " + context_160 + "  ", " first "));
  // Only StartWork and SwitchContext take the typed context; a note is stored with the one in
  // force.
  ASSERT_TRUE(record(event_id(2), Kind::WorkerNote, "Typed but ignored", "Forklift check"));
  ASSERT_TRUE(record(event_id(3), Kind::SwitchContext, context_160));
  ASSERT_TRUE(record(event_id(4), Kind::StopWork, "Also ignored", "done"));

  const auto snapshot = build_runtime_snapshot(store_).value();
  const auto events = store_.load_events().value();
  ASSERT_EQ(events.size(), 4u);
  const auto& start = events[0];
  const auto& note = events[1];
  const auto& stop = events[3];
  EXPECT_EQ(start.work_context, context_160);
  EXPECT_EQ(start.note, "first");
  EXPECT_EQ(note.work_context, context_160);
  EXPECT_EQ(note.note, "Forklift check");
  // The stop event still carries the context, since it is stored with the state from before it.
  // Replaying it then clears the state, as the last check shows.
  EXPECT_EQ(stop.work_context, context_160);
  EXPECT_EQ(stop.note, "done");
  EXPECT_EQ(snapshot.runtime, model::WorkerRuntimeState{});
}

TEST_F(RecordWorkerEventTest, AWholeDayReplaysToTheExpectedStates) {
  ASSERT_TRUE(record(event_id(1), Kind::StartWork, "Dock"));
  const auto started = runtime();
  EXPECT_EQ(started.mode, model::RuntimeMode::Working);
  // At the start both times come from the same event; they part after the break.
  EXPECT_EQ(started.active_since, started.session_started_at);

  ASSERT_TRUE(record(event_id(2), Kind::StartBreak));
  ASSERT_TRUE(record(event_id(3), Kind::EndBreak));
  const auto resumed = runtime();
  EXPECT_EQ(resumed.mode, model::RuntimeMode::Working);
  EXPECT_EQ(resumed.work_context, "Dock");
  // A break does not begin a new session: only active_since moves, to the time of the EndBreak
  // event.
  EXPECT_EQ(resumed.session_started_at, started.session_started_at);
  EXPECT_EQ(resumed.active_since, store_.load_events().value().back().occurred_at);

  // Switching to the context already in force is allowed.
  ASSERT_TRUE(record(event_id(4), Kind::SwitchContext, "Dock"));
  EXPECT_EQ(runtime().work_context, "Dock");
  ASSERT_TRUE(record(event_id(5), Kind::StopWork));
  EXPECT_EQ(runtime(), model::WorkerRuntimeState{});
  ASSERT_TRUE(record(event_id(6), Kind::StartWork, "Yard"));
  EXPECT_EQ(runtime().work_context, "Yard");
}

TEST_F(RecordWorkerEventTest, AnUnreadableRowStopsRecording) {
  ASSERT_TRUE(record(event_id(1), Kind::StartWork, "Dock"));
  // Damages the row through another connection, so the store has to notice a change it did not
  // make itself.
  RawDatabase(queue_file(directory_.path()))
      .execute("update queued_events set payload_ciphertext = substr(payload_ciphertext, 1, 8)");
  // StopWork would be allowed here; it is refused because the state cannot be replayed without the
  // damaged row.
  EXPECT_EQ(failure(event_id(2), Kind::StopWork),
            "The local encrypted queue could not encrypt or decrypt an event.");
  EXPECT_EQ(stored_count(), 1);
}

// Two copies of the program on one queue file, each with its own connection, as when a second
// copy gets past the instance lock.
TEST(RecordingRaceTest, TwoConnectionsRecordingAtOnceKeepTheSequenceAndTheRules) {
  TemporaryFolder directory;
  platform::MemoryCredentialStore credentials;
  auto first = open_queue(directory.path(), credentials);
  auto second = open_queue(directory.path(), credentials);
  // Recorded before the threads start, so both begin from Working; none of the kinds in the walk
  // is allowed while Idle.
  ASSERT_TRUE(record_worker_event(first, {event_id(1), Kind::StartWork, "Dock", std::nullopt}));

  // Each walks through breaks and switches; the other's events make some of its own not allowed.
  const auto walk = [](queue::QueueStore& store, const std::string& context) {
    static constexpr Kind kKinds[] = {Kind::StartBreak, Kind::EndBreak, Kind::SwitchContext};
    std::vector<std::string> failures;
    for (int i = 0; i < 150; ++i) {
      // Random ids keep the two walks apart. A shared id would end quietly as a retry and store
      // nothing.
      const auto id = support::random_uuid_v4().value().to_string();
      auto recorded = record_worker_event(store, {id, kKinds[i % 3], context, std::nullopt});
      // A refusal for the mode is expected here, as the other walk may have just changed it. Any
      // other error, such as a failed write, is collected and fails the test.
      if (!recorded && recorded.error().display_text().find(
                           " is not allowed while the runtime is ") == std::string::npos) {
        failures.push_back(recorded.error().display_text());
      }
    }
    return failures;
  };
  // Each store is used by one thread only, and they meet in the file. std::ref is needed because
  // std::async would otherwise copy its arguments.
  auto other = std::async(std::launch::async, walk, std::ref(second), "Yard");
  EXPECT_EQ(walk(first, "Dock"), std::vector<std::string>());
  // get() waits for the other thread, so the events loaded next include everything both walks
  // stored.
  EXPECT_EQ(other.get(), std::vector<std::string>());

  const auto events = first.load_events().value();
  // Keeps the loop below from passing on a nearly empty queue.
  ASSERT_GT(events.size(), 3u);
  model::WorkerRuntimeState state;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const auto& event = events[i];
    // A sequence taken twice or skipped would break the match with the position.
    EXPECT_EQ(event.sequence, static_cast<std::int64_t>(i + 1));
    // Each event is checked against the state left by those before it, and applied only
    // afterwards. Had both walks passed their check on the same state, two StartBreak rows could
    // follow each other and the second would fail here.
    EXPECT_TRUE(model::is_event_allowed(state.mode, event.kind))
        << model::event_kind_name(event.kind) << " stored at " << event.sequence;
    model::apply_event(state, event.kind, event.work_context, event.occurred_at);
  }
}

}  // namespace
}  // namespace tindlemarsh::runtime
