/*
 * Builds the program's state at start-up in a fixed order: new files made owner-only, the data
 * folder found and created, existing files narrowed, the queue opened, then the enrollment store
 * and hosted client built. Permissions come before the queue, so that it does not write into files
 * others can still read. The first step that fails ends start-up, and its text is returned.
 */
#include "state/preparation.h"

#include <system_error>

#include "hosted/https_client.h"
#include "platform/data_directory.h"
#include "platform/private_files.h"

namespace tindlemarsh::state {
namespace {

// Earlier builds left the folder and its files readable by every local user.
tl::expected<void, std::string> make_existing_files_private(
    const std::filesystem::path& directory) {
  if (auto folder = platform::make_folder_private(directory); !folder) return folder;
  const std::string queue_file(queue::kQueueDatabaseFile);
  // The two suffixes are SQLite's write-ahead log and shared-memory index. On a first start none
  // of the four files exists, and that must not count as a failure.
  for (const auto& name : {queue_file, queue_file + "-wal", queue_file + "-shm",
                           std::string(enrollment::kEnrollmentRecordFile)}) {
    if (auto file = platform::make_file_private(directory / name); !file) return file;
  }
  return {};
}

}  // namespace

tl::expected<std::unique_ptr<DesktopState>, std::string> prepare_desktop_state(
    std::unique_ptr<platform::CredentialStore> credentials, const PreparationSettings& settings) {
  // The queue's times, lifecycles and errors, and the enrollment record, are the worker's own.
  platform::keep_new_files_private();

  std::filesystem::path directory;
  if (settings.data_directory) {
    directory = *settings.data_directory;
  } else {
    auto resolved = platform::application_data_directory();
    if (!resolved) return tl::unexpected(resolved.error());
    directory = std::move(*resolved);
  }

  std::error_code error;
  // A folder that already exists is no error here.
  std::filesystem::create_directories(directory, error);
  if (error) return tl::unexpected(error.message());
  if (auto narrowed = make_existing_files_private(directory); !narrowed) {
    return tl::unexpected(narrowed.error());
  }

  auto queue = queue::QueueStore::open(directory / queue::kQueueDatabaseFile, *credentials);
  if (!queue) return tl::unexpected(queue.error().display_text());

  enrollment::EnrollmentStore enrollment_store(directory, *credentials);
  auto transport = settings.transport;
  if (!transport)
    transport = std::make_shared<const hosted::HttpsClient>(settings.trust_anchor_file);
  hosted::HostedServiceClient hosted_client(settings.service, std::move(transport));
  // Moving the pointer leaves the credential store itself in place, so a reference taken from
  // *credentials above stays valid.
  return std::make_unique<DesktopState>(std::move(credentials), std::move(*queue),
                                        std::move(enrollment_store), std::move(hosted_client));
}

}  // namespace tindlemarsh::state
