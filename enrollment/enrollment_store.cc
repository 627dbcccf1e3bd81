#include "enrollment/enrollment_store.h"

#include <fstream>
#include <system_error>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/identity.h"
#include "platform/secure_memory.h"

namespace tindlemarsh::enrollment {
namespace {

// A record is well under a kilobyte; anything this large is not one of ours.
constexpr std::size_t kMaximumRecordBytes = 1 << 20;

// The whole file, or nothing when it cannot be read (a folder, no access, too large).
std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string content;
  char buffer[4096];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    const auto count = static_cast<std::size_t>(in.gcount());
    if (content.size() + count > kMaximumRecordBytes) return std::nullopt;
    content.append(buffer, count);
  }
  // A read error (a folder in the file's place) sets badbit; only a clean end is complete.
  if (in.bad() || !in.eof()) return std::nullopt;
  return content;
}

// Whether the file system can tell us anything about the path; a missing file or an unreadable
// folder both count as no record.
bool metadata_readable(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  return !error && std::filesystem::exists(status);
}

}  // namespace

EnrollmentStore::EnrollmentStore(std::filesystem::path data_directory,
                                 platform::CredentialStore& credentials, FileReplacer replace_file)
    : record_path_(data_directory / kEnrollmentRecordFile),
      temporary_path_(data_directory / kEnrollmentTemporaryFile),
      credentials_(credentials),
      replace_file_(std::move(replace_file)) {}

EnrollmentStore::FileReplacer EnrollmentStore::default_file_replacer() {
  return platform::replace_file_durably;
}

EnrollmentResult<std::optional<LocalEnrollmentRecord>> EnrollmentStore::load_record() const {
  if (!metadata_readable(record_path_)) return std::optional<LocalEnrollmentRecord>();
  const auto content = read_whole_file(record_path_);
  if (!content) return tl::unexpected(EnrollmentError::record_storage());
  auto record = parse_record_text(*content);
  if (!record) return tl::unexpected(EnrollmentError::record_storage());
  return std::optional<LocalEnrollmentRecord>(std::move(*record));
}

EnrollmentResult<void> EnrollmentStore::save_record(const LocalEnrollmentRecord& record) const {
  std::error_code error;
  std::filesystem::create_directories(record_path_.parent_path(), error);
  if (error) return tl::unexpected(EnrollmentError::record_storage());
  const auto text = format_record_text(record);
  if (!text) return tl::unexpected(EnrollmentError::record_storage());
  // A temporary file left by a failed rename is simply truncated and reused here.
  if (!replace_file_(record_path_, temporary_path_, *text)) {
    return tl::unexpected(EnrollmentError::record_storage());
  }
  return {};
}

EnrollmentResult<void> EnrollmentStore::remove_record() const {
  if (!metadata_readable(record_path_)) return {};
  std::error_code error;
  std::filesystem::remove(record_path_, error);
  if (error) return tl::unexpected(EnrollmentError::record_storage());
  return {};
}

EnrollmentResult<LocalEnrollmentRecord> EnrollmentStore::update_record(
    const std::function<EnrollmentResult<void>(LocalEnrollmentRecord&)>& change) const {
  std::lock_guard hold(*lock_);
  auto loaded = load_record();
  if (!loaded) return tl::unexpected(loaded.error());
  if (!*loaded) return tl::unexpected(EnrollmentError::not_enrolled());
  LocalEnrollmentRecord record = std::move(**loaded);
  if (auto changed = change(record); !changed) return tl::unexpected(changed.error());
  if (auto saved = save_record(record); !saved) return tl::unexpected(saved.error());
  return record;
}

EnrollmentResult<std::string> EnrollmentStore::read_device_token() const {
  auto secret = credentials_.read(platform::kCredentialService, kDeviceTokenEntry);
  // An empty secret cannot authorise anything, so it counts as no token.
  if (!secret || !*secret || (*secret)->empty()) {
    return tl::unexpected(EnrollmentError::credential_vault());
  }
  // Copied, not moved: a short moved-from string keeps its bytes, so the original is wiped here.
  std::string token = **secret;
  platform::secure_zero(**secret);
  return token;
}

EnrollmentResult<void> EnrollmentStore::store_device_token(std::string_view token) const {
  if (!credentials_.write(platform::kCredentialService, kDeviceTokenEntry, token)) {
    return tl::unexpected(EnrollmentError::credential_vault());
  }
  return {};
}

void EnrollmentStore::delete_device_token() const {
  (void)credentials_.remove(platform::kCredentialService, kDeviceTokenEntry);
}

EnrollmentResult<EnrollmentSnapshot> EnrollmentStore::enrollment_snapshot(
    bool service_configured) const {
  auto record = load_record();
  if (!record) return tl::unexpected(record.error());
  return build_enrollment_snapshot(service_configured, *record, std::nullopt);
}

EnrollmentResult<EnrollmentSnapshot> EnrollmentStore::forget_enrollment(
    bool service_configured) const {
  std::lock_guard hold(*lock_);
  // Deleted unread, so that a damaged record can always be forgotten.
  if (auto removed = remove_record(); !removed) return tl::unexpected(removed.error());
  // A failed save may have left a copy of the record beside it; unpairing leaves none behind.
  std::error_code ignored;
  std::filesystem::remove(temporary_path_, ignored);
  delete_device_token();
  auto record = load_record();
  if (!record) return tl::unexpected(record.error());
  return build_enrollment_snapshot(service_configured, *record, std::nullopt);
}

}  // namespace tindlemarsh::enrollment
