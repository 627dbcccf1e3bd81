#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"
#include "platform/memory_credential_store.h"
#include "platform/test_support.h"
#include "queue/queue_test_support.h"
#include "state/preparation.h"

namespace tindlemarsh::commands::testing {

// A prepared program state over a scratch folder and an in-memory credential store, with the
// commands run the way the shell runs them: by name, with an argument object.
class CommandHarness {
 public:
  // An unconfigured build unless a service is given.
  explicit CommandHarness(std::optional<hosted::ServiceConfig> service = std::nullopt,
                          std::string trust_anchor_file = {},
                          std::shared_ptr<const hosted::HttpsTransport> transport = nullptr);

  CommandReply call(std::string_view name, const std::string& arguments_json = "{}");
  // The value of a successful call, parsed; fails the test otherwise.
  nlohmann::json value(std::string_view name, const std::string& arguments_json = "{}");
  std::string record_arguments(int n, std::string_view kind, const std::string& extra_members = "");

  state::DesktopState& state() { return **state_; }
  const std::filesystem::path& directory() const { return directory_.path(); }
  // Everything stored in the queue, for showing that a failed command changed nothing.
  std::string queue_dump();

 private:
  platform::testing::TemporaryFolder directory_;
  tl::expected<std::unique_ptr<state::DesktopState>, std::string> state_;
};

// The device and organisation a paired test installation belongs to.
inline constexpr std::string_view kDeviceId = "5b0b8c1e-4a4f-4c55-9d38-3c6b1f2f3d4e";
inline constexpr std::string_view kOrganizationId = "9e2c3a52-8f0e-4c1b-a6a8-0e9f6a3a2b10";

// Pairs the installation as the enrollment would: its record and the device token
// "device-secret".
void pair_device(const enrollment::EnrollmentStore& store);

}  // namespace tindlemarsh::commands::testing
