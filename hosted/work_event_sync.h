#pragma once

#include <string_view>
#include <vector>

#include "enrollment/enrollment_error.h"
#include "enrollment/enrollment_store.h"
#include "hosted/hosted_service_client.h"
#include "queue/sync_records.h"

namespace tindlemarsh::hosted {

inline constexpr std::string_view kInvalidReceiptSetMessage =
    "The sync service returned an invalid device receipt set.";

// The network half of a sync, run without the queue lock: configuration, enrollment record and
// device token, one call, and the check that the reply names this device and organisation and
// holds one receipt per event sent. Which events the receipts name is checked when they are
// applied to the queue.
enrollment::EnrollmentResult<queue::DesktopSyncResponse> exchange_work_events(
    const HostedServiceClient& client, const enrollment::EnrollmentStore& store,
    const std::vector<queue::DesktopSyncEvent>& events);

}  // namespace tindlemarsh::hosted
