#pragma once

#include <string>

#include "enrollment/enrollment_error.h"
#include "enrollment/enrollment_snapshot.h"
#include "enrollment/enrollment_store.h"
#include "hosted/hosted_service_client.h"

namespace tindlemarsh::hosted {

inline constexpr std::string_view kAlreadyEnrolledMessage =
    "This installation is already enrolled. Revoke it in Crewnest or forget the local enrollment "
    "before pairing again.";
inline constexpr std::string_view kDifferentDeviceMessage =
    "The server returned a different device identity.";

struct EnrollDeviceInput {
  std::string claim_token;
  std::string worker_label;
};

// Pairs this PC: exchanges a one-time claim token for a device identity, token and policy.
// Every check runs before the network is used; the token is stored before the record and
// removed again when the record cannot be saved.
enrollment::EnrollmentResult<enrollment::EnrollmentSnapshot> enroll_device(
    const HostedServiceClient& client, const enrollment::EnrollmentStore& store,
    const EnrollDeviceInput& input);

// Reports this PC's stored platform, architecture and version; brings back the current policy
// and whether the PC is in the rollout group. A failed report leaves the record unchanged; so does
// one whose record was forgotten while the service was asked (not enrolled) or replaced by another
// pairing (a different device identity).
enrollment::EnrollmentResult<enrollment::EnrollmentSnapshot> report_device_status(
    const HostedServiceClient& client, const enrollment::EnrollmentStore& store);

}  // namespace tindlemarsh::hosted
