/*
 * Builds a prepared program state in a temporary folder and lets tests run commands against it by
 * name with JSON text. Calls on one harness share that state, so what one command stores the next
 * one sees. `queue_dump` goes round the commands and reads the database itself, and `pair_device`
 * fills an enrollment store without any hosted call.
 */
#include "commands/command_test_support.h"

#include <gtest/gtest.h>

#include "commands/router.h"

namespace tindlemarsh::commands::testing {

CommandHarness::CommandHarness(std::optional<hosted::ServiceConfig> service,
                               std::string trust_anchor_file,
                               std::shared_ptr<const hosted::HttpsTransport> transport) {
  state::PreparationSettings settings;
  settings.data_directory = directory_.path();
  settings.service = std::move(service);
  settings.trust_anchor_file = std::move(trust_anchor_file);
  settings.transport = std::move(transport);
  state_ =
      state::prepare_desktop_state(std::make_unique<platform::MemoryCredentialStore>(), settings);
  // `state()` dereferences the result without a check, so a harness whose preparation failed must
  // never come into being; throwing from the constructor ensures that.
  if (!state_) throw std::runtime_error(state_.error());
}

CommandReply CommandHarness::call(std::string_view name, const std::string& arguments_json) {
  // The router is made anew for each call and keeps nothing between calls. Malformed JSON throws
  // here, before any command runs.
  return CommandRouter(state(), {}).run(name, nlohmann::json::parse(arguments_json));
}

nlohmann::json CommandHarness::value(std::string_view name, const std::string& arguments_json) {
  const auto reply = call(name, arguments_json);
  // This records a failure but does not stop the test, so a null JSON value is returned below in
  // place of parsing an error text.
  EXPECT_TRUE(reply.ok) << name << ": " << reply.text();
  return reply.ok ? nlohmann::json::parse(reply.text()) : nlohmann::json();
}

// `extra_members` is pasted in raw right after the kind, so it must start with its own comma, as
// in `,"note":"n"`.
std::string CommandHarness::record_arguments(int n, std::string_view kind,
                                             const std::string& extra_members) {
  return R"({"input":{"eventId":")" + queue::testing::event_id(n) + R"(","kind":")" +
         std::string(kind) + "\"" + extra_members + "}}";
}

std::string CommandHarness::queue_dump() {
  queue::testing::RawDatabase raw(queue::testing::queue_file(directory_.path()));
  // The encrypted payload is blob data, hence `hex`. With no rows `group_concat` gives null, which
  // `coalesce` turns into empty text, and `#` parts the events from the metadata.
  return raw.single(
             "select coalesce(group_concat(event_id || '|' || sequence || '|' || lifecycle || '|' "
             "|| hex(payload_ciphertext) || '|' || last_transition_at || '|' || attempt_count, "
             "';'), '') from queued_events") +
         "#" + raw.single("select group_concat(key || '=' || value, ';') from queue_metadata");
}

void pair_device(const enrollment::EnrollmentStore& store) {
  enrollment::LocalEnrollmentRecord record;
  record.installation_id = *support::random_uuid_v4();
  record.device_id = *support::parse_uuid(kDeviceId);
  record.organization_id = *support::parse_uuid(kOrganizationId);
  record.membership_id = *support::random_uuid_v4();
  record.worker_label = "Desk";
  record.platform = "linux";
  record.architecture = "x86_64";
  record.app_version = "0.1.2";
  record.enrolled_at = "2026-01-01T00:00:00.000Z";
  record.policy.release_channel = "stable";
  // A failed assertion returns from this function only, so the token is not stored and the calling
  // test runs on.
  ASSERT_TRUE(store.save_record(record));
  ASSERT_TRUE(store.store_device_token("device-secret"));
}

}  // namespace tindlemarsh::commands::testing
