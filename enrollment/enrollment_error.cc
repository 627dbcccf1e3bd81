/*
 * Turns an error's kind into the sentence shown to the worker, using the stored text for service
 * errors alone.
 */
#include "enrollment/enrollment_error.h"

namespace tindlemarsh::enrollment {

std::string EnrollmentError::display_text() const {
  // There is no default case, so compilers that check enum switches can point out a kind added
  // without a text.
  switch (kind_) {
    case Kind::NotConfigured:
      return "Desktop enrollment is not configured for this build.";
    case Kind::InvalidClaimToken:
      return "The enrollment token must contain 64 lowercase hexadecimal characters.";
    case Kind::InvalidWorkerLabel:
      return "Enter a device label between 2 and 80 characters.";
    case Kind::NotEnrolled:
      return "This installation is not enrolled. Create a one-time token in Crewnest first.";
    case Kind::RecordStorage:
      return "The local enrollment record could not be read or saved.";
    case Kind::CredentialVault:
      return "The OS credential vault could not save or read device authorization.";
    case Kind::ServiceUnreachable:
      return "The enrollment service could not be reached. Check the network and try again.";
    case Kind::Service:
      return text_;
  }
  // Gives the function a return value should the kind match no case.
  return text_;
}

}  // namespace tindlemarsh::enrollment
