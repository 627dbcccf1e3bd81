#pragma once

#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace tindlemarsh::enrollment {

// The error of every enrollment and hosted-service operation. Each kind has one display text,
// which is what the worker sees. No kind carries the underlying file, vault or network error:
// it is dropped, so that nothing below this layer can leak into a message.
class EnrollmentError {
 public:
  enum class Kind {
    NotConfigured,
    InvalidClaimToken,
    InvalidWorkerLabel,
    NotEnrolled,
    RecordStorage,
    CredentialVault,
    ServiceUnreachable,
    Service,
  };

  static EnrollmentError not_configured() { return EnrollmentError(Kind::NotConfigured, {}); }
  static EnrollmentError invalid_claim_token() {
    return EnrollmentError(Kind::InvalidClaimToken, {});
  }
  static EnrollmentError invalid_worker_label() {
    return EnrollmentError(Kind::InvalidWorkerLabel, {});
  }
  static EnrollmentError not_enrolled() { return EnrollmentError(Kind::NotEnrolled, {}); }
  static EnrollmentError record_storage() { return EnrollmentError(Kind::RecordStorage, {}); }
  static EnrollmentError credential_vault() { return EnrollmentError(Kind::CredentialVault, {}); }
  static EnrollmentError service_unreachable() {
    return EnrollmentError(Kind::ServiceUnreachable, {});
  }
  // The service's own message, or one of our fixed texts about its reply, shown unchanged.
  static EnrollmentError service(std::string text) {
    return EnrollmentError(Kind::Service, std::move(text));
  }

  Kind kind() const { return kind_; }
  std::string display_text() const;

  friend bool operator==(const EnrollmentError&, const EnrollmentError&) = default;

 private:
  EnrollmentError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
};

template <typename T>
using EnrollmentResult = tl::expected<T, EnrollmentError>;

}  // namespace tindlemarsh::enrollment
