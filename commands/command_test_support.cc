#include "commands/command_test_support.h"

#include <gtest/gtest.h>

#include "commands/router.h"

namespace tindlemarsh::commands::testing {

CommandHarness::CommandHarness(std::optional<hosted::ServiceConfig> service,
                               std::string trust_anchor_file) {
  state::PreparationSettings settings;
  settings.data_directory = directory_.path();
  settings.service = std::move(service);
  settings.trust_anchor_file = std::move(trust_anchor_file);
  state_ =
      state::prepare_desktop_state(std::make_unique<platform::MemoryCredentialStore>(), settings);
  if (!state_) throw std::runtime_error(state_.error());
}

CommandReply CommandHarness::call(std::string_view name, const std::string& arguments_json) {
  return CommandRouter(state(), {}).run(name, nlohmann::json::parse(arguments_json));
}

nlohmann::json CommandHarness::value(std::string_view name, const std::string& arguments_json) {
  const auto reply = call(name, arguments_json);
  EXPECT_TRUE(reply.ok) << name << ": " << reply.text();
  return reply.ok ? nlohmann::json::parse(reply.text()) : nlohmann::json();
}

std::string CommandHarness::record_arguments(int n, std::string_view kind,
                                             const std::string& extra_members) {
  return R"({"input":{"eventId":")" + queue::testing::event_id(n) + R"(","kind":")" +
         std::string(kind) + "\"" + extra_members + "}}";
}

std::string CommandHarness::queue_dump() {
  queue::testing::RawDatabase raw(queue::testing::queue_file(directory_.path()));
  return raw.single(
             "select coalesce(group_concat(event_id || '|' || sequence || '|' || lifecycle || '|' "
             "|| hex(payload_ciphertext) || '|' || last_transition_at || '|' || attempt_count, "
             "';'), '') from queued_events") +
         "#" + raw.single("select group_concat(key || '=' || value, ';') from queue_metadata");
}

}  // namespace tindlemarsh::commands::testing
