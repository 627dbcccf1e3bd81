/*
 * Pins the wording of the enrollment errors: fixed sentences for the built-in kinds, and the
 * caller's own text for service errors.
 */
#include "enrollment/enrollment_error.h"

#include <gtest/gtest.h>

namespace tindlemarsh::enrollment {
namespace {

// These texts are what the worker reads; the interface shows them verbatim.
TEST(EnrollmentErrorTest, EachKindShowsItsMessage) {
  // The sentences are written out again here, so a change of wording has to be made in both
  // places. The service kind is left out because it has no sentence of its own.
  const std::pair<EnrollmentError, std::string> cases[] = {
      {EnrollmentError::not_configured(), "Desktop enrollment is not configured for this build."},
      {EnrollmentError::invalid_claim_token(),
       "The enrollment token must contain 64 lowercase hexadecimal characters."},
      {EnrollmentError::invalid_worker_label(),
       "Enter a device label between 2 and 80 characters."},
      {EnrollmentError::not_enrolled(),
       "This installation is not enrolled. Create a one-time token in Crewnest first."},
      {EnrollmentError::record_storage(),
       "The local enrollment record could not be read or saved."},
      {EnrollmentError::credential_vault(),
       "The OS credential vault could not save or read device authorization."},
      {EnrollmentError::service_unreachable(),
       "The enrollment service could not be reached. Check the network and try again."},
  };
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(error.display_text(), text);
  }
}

TEST(EnrollmentErrorTest, AServiceErrorShowsItsTextUnchanged) {
  // The samples include an empty text, outer and doubled spaces with a newline, and a non-ASCII
  // letter, so trimming, tidying or a fallback for empty text would fail.
  for (const std::string text :
       {"The server returned a different device identity.", "", "  Claim  expired\n", "Zoë"}) {
    const auto error = EnrollmentError::service(text);
    EXPECT_EQ(error.kind(), EnrollmentError::Kind::Service);
    EXPECT_EQ(error.display_text(), text);
  }
}

}  // namespace
}  // namespace tindlemarsh::enrollment
