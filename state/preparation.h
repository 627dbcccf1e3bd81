#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "hosted/https_transport.h"
#include "hosted/service_config.h"
#include "platform/credential_store.h"
#include "state/desktop_state.h"

namespace tindlemarsh::state {

struct PreparationSettings {
  // The per-user data folder when absent.
  std::optional<std::filesystem::path> data_directory;
  std::optional<hosted::ServiceConfig> service = hosted::built_in_service_config();
  std::string trust_anchor_file = hosted::built_in_trust_anchor_file();
  // How the hosted service and the release channel are reached; absent: the system's HTTPS
  // client, trusting `trust_anchor_file` beside the system's store. Tests script their own.
  std::shared_ptr<const hosted::HttpsTransport> transport;
};

// The one-time start-up step: makes every file the process creates from now on owner-only,
// resolves and creates the data folder and narrows it and the files in it to the owner, opens the
// queue (which returns interrupted deliveries) and prepares the enrollment side. Fails with the
// text to show.
tl::expected<std::unique_ptr<DesktopState>, std::string> prepare_desktop_state(
    std::unique_ptr<platform::CredentialStore> credentials, const PreparationSettings& settings);

}  // namespace tindlemarsh::state
