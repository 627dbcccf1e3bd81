#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/memory_credential_store.h"
#include "queue/queue_store.h"
#include "queue/sqlite.h"

namespace tindlemarsh::queue::testing {

// Opens the queue file in `directory` with an in-memory credential store.
QueueStore open_queue(const std::filesystem::path& directory,
                      platform::MemoryCredentialStore& credentials);

std::filesystem::path queue_file(const std::filesystem::path& directory);

// A second, plain connection to a queue file, for looking at and tampering with rows.
class RawDatabase {
 public:
  explicit RawDatabase(const std::filesystem::path& database_file);

  void execute(const std::string& sql);
  // The first column of every row, as text ("NULL" for null).
  std::vector<std::string> column(const std::string& sql);
  std::string single(const std::string& sql);

 private:
  sqlite::Connection connection_;
};

// Turns a current queue file back into the previous layout, keeping the sealed payloads, with
// the network mode stored under `network_mode` (e.g. the old "offline_simulation").
void downgrade_to_version_1(RawDatabase& raw, const std::string& network_mode);

// A fixed, valid, version-4 event id for the n-th event of a test.
std::string event_id(int n);

}  // namespace tindlemarsh::queue::testing
