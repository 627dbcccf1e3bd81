/*
 * Builds the program state in steps that each need the one before: the folder, the queue database
 * inside it, then the enrollment store and the hosted client. A failure in the folder or queue
 * step returns its text, and no state is made.
 */
#include "app/preparation.h"

#include <system_error>

#include "platform/data_directory.h"

namespace tindlemarsh::app {

tl::expected<std::unique_ptr<DesktopState>, std::string> prepare_desktop_state(
    std::unique_ptr<platform::CredentialStore> credentials, const PreparationSettings& settings) {
  std::filesystem::path directory;
  if (settings.data_directory) {
    directory = *settings.data_directory;
  } else {
    auto resolved = platform::application_data_directory();
    if (!resolved) return tl::unexpected(resolved.error());
    directory = std::move(*resolved);
  }

  std::error_code error;
  // A folder that already exists is not an error, so later starts pass through here too.
  std::filesystem::create_directories(directory, error);
  if (error) return tl::unexpected(error.message());

  auto queue = queue::QueueStore::open(directory / queue::kQueueDatabaseFile, *credentials);
  if (!queue) return tl::unexpected(queue.error().display_text());

  enrollment::EnrollmentStore enrollment_store(directory, *credentials);
  hosted::HostedServiceClient hosted_client(
      settings.service, std::make_shared<const hosted::HttpsClient>(settings.trust_anchor_file));
  // Moving the pointer leaves the credential store at the same address, so references to it taken
  // above stay valid.
  return std::make_unique<DesktopState>(std::move(credentials), std::move(*queue),
                                        std::move(enrollment_store), std::move(hosted_client));
}

}  // namespace tindlemarsh::app
