/*
 * Checks the replay of events, the table of allowed transitions and the event names. Replay cases
 * feed short event lists through apply_event and compare the whole resulting state, so a field
 * changed by mistake fails as well. The timestamps are plain labels such as "t1", since
 * apply_event only copies them.
 */
#include "model/runtime_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tindlemarsh::model {
namespace {

using Kind = DesktopEventKind;

struct Step {
  Kind kind;
  std::optional<std::string> work_context;
  std::string occurred_at;
};

// Starts from a default state, as a real replay must, so an empty list yields an idle worker.
WorkerRuntimeState replay(const std::vector<Step>& steps) {
  WorkerRuntimeState state;
  for (const auto& step : steps) apply_event(state, step.kind, step.work_context, step.occurred_at);
  return state;
}

TEST(RuntimeStateTest, ReplayFollowsTheTransitionTable) {
  const std::optional<std::string> none;
  EXPECT_EQ(replay({}), WorkerRuntimeState{});

  // The break's own context is dropped and "Dock" survives; active_since moves to t3 while the
  // session start remains t1.
  EXPECT_EQ(replay({{Kind::StartWork, "Dock", "t1"},
                    {Kind::StartBreak, "ignored", "t2"},
                    {Kind::EndBreak, none, "t3"}}),
            (WorkerRuntimeState{RuntimeMode::Working, "Dock", "t3", "t1"}));
  // A note changes nothing: "Yard" and t2 come from the switch before it.
  EXPECT_EQ(replay({{Kind::StartWork, "Dock", "t1"},
                    {Kind::SwitchContext, "Yard", "t2"},
                    {Kind::WorkerNote, "Other", "t3"}}),
            (WorkerRuntimeState{RuntimeMode::Working, "Yard", "t2", "t1"}));
  EXPECT_EQ(replay({{Kind::StartWork, "Dock", "t1"}, {Kind::StartBreak, "Dock", "t2"}}),
            (WorkerRuntimeState{RuntimeMode::Break, "Dock", "t2", "t1"}));
  EXPECT_EQ(replay({{Kind::StartWork, "Dock", "t1"}, {Kind::StopWork, "Dock", "t2"}}),
            WorkerRuntimeState{});
  // The replay trusts the stored order and never refuses a transition.
  EXPECT_EQ(replay({{Kind::EndBreak, none, "t1"}}),
            (WorkerRuntimeState{RuntimeMode::Working, none, "t1", none}));
}

TEST(RuntimeStateTest, AllowedKindsPerMode) {
  const struct {
    RuntimeMode mode;
    std::vector<Kind> allowed;
  } table[] = {
      {RuntimeMode::Idle, {Kind::StartWork}},
      {RuntimeMode::Working,
       {Kind::StopWork, Kind::SwitchContext, Kind::StartBreak, Kind::WorkerNote}},
      {RuntimeMode::Break, {Kind::StopWork, Kind::EndBreak, Kind::WorkerNote}},
  };
  for (const auto& row : table) {
    // Trying all six kinds in each of the three modes also proves that every kind absent from a
    // row is refused.
    for (auto kind : kAllEventKinds) {
      const bool expected =
          std::find(row.allowed.begin(), row.allowed.end(), kind) != row.allowed.end();
      EXPECT_EQ(is_event_allowed(row.mode, kind), expected)
          << runtime_mode_display_name(row.mode) << " " << event_kind_name(kind);
    }
  }
}

TEST(RuntimeStateTest, NamesRoundTrip) {
  for (auto kind : kAllEventKinds) EXPECT_EQ(parse_event_kind(event_kind_name(kind)), kind);
  // Unknown names must yield no value instead of falling back to some kind.
  EXPECT_FALSE(parse_event_kind("Start_work"));
  EXPECT_FALSE(parse_event_kind(""));
}

}  // namespace
}  // namespace tindlemarsh::model
