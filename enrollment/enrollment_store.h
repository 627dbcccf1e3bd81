#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "enrollment/enrollment_error.h"
#include "enrollment/enrollment_record.h"
#include "enrollment/enrollment_snapshot.h"
#include "platform/credential_store.h"

namespace tindlemarsh::enrollment {

inline constexpr std::string_view kEnrollmentRecordFile = "desktop-enrollment-v1.json";
inline constexpr std::string_view kEnrollmentTemporaryFile = "desktop-enrollment-v1.json.tmp";
inline constexpr std::string_view kDeviceTokenEntry = "device-enrollment-token-v1";

// The enrollment record file in the data directory and the device token in the credential store.
// Keeps no state between calls: every call reads the file and the store afresh, and a save
// replaces the file in one rename, so calls from several threads see either the old or the new
// record. One lock of its own orders a forget against the refresh of a record that was read before
// a network call, so neither undoes the other. The device token only passes through; it is never
// written anywhere else.
class EnrollmentStore {
 public:
  // Writes `content` to `temporary`, then renames it onto `target`; the system's error text on
  // failure.
  using FileReplacer = std::function<tl::expected<void, std::string>(
      const std::filesystem::path& target, const std::filesystem::path& temporary,
      std::string_view content)>;

  // `credentials` must outlive the store. `replace_file` is replaceable for tests only.
  EnrollmentStore(std::filesystem::path data_directory, platform::CredentialStore& credentials,
                  FileReplacer replace_file = default_file_replacer());

  const std::filesystem::path& record_path() const { return record_path_; }

  // No record when the file is absent or its metadata cannot be read; RecordStorage when it
  // exists but cannot be read or is not a complete record.
  EnrollmentResult<std::optional<LocalEnrollmentRecord>> load_record() const;
  // Replaces the record file atomically; on failure the previous file stays as it was.
  EnrollmentResult<void> save_record(const LocalEnrollmentRecord& record) const;
  // Deletes the record file if it is there, without reading it.
  EnrollmentResult<void> remove_record() const;
  // Under the store's lock: reads the record afresh, lets `change` check and edit it, and saves
  // the result. NotEnrolled when there is no record any more; an error from `change` is returned
  // and nothing is saved.
  EnrollmentResult<LocalEnrollmentRecord> update_record(
      const std::function<EnrollmentResult<void>(LocalEnrollmentRecord&)>& change) const;

  // CredentialVault on any failure, including no token stored.
  EnrollmentResult<std::string> read_device_token() const;
  EnrollmentResult<void> store_device_token(std::string_view token) const;
  // Ignores every failure, so that unpairing never depends on the credential store.
  void delete_device_token() const;

  EnrollmentResult<EnrollmentSnapshot> enrollment_snapshot(bool service_configured) const;
  // Unpairs this PC locally (the hosted service is not told) and answers the new snapshot. Holds
  // the store's lock.
  EnrollmentResult<EnrollmentSnapshot> forget_enrollment(bool service_configured) const;

 private:
  static FileReplacer default_file_replacer();

  std::filesystem::path record_path_;
  std::filesystem::path temporary_path_;
  platform::CredentialStore& credentials_;
  FileReplacer replace_file_;
  // Held apart so that the store stays movable.
  std::unique_ptr<std::mutex> lock_ = std::make_unique<std::mutex>();
};

}  // namespace tindlemarsh::enrollment
