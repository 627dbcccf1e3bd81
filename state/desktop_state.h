#pragma once

#include <memory>
#include <mutex>

#include "enrollment/enrollment_store.h"
#include "hosted/hosted_service_client.h"
#include "platform/credential_store.h"
#include "queue/queue_store.h"
#include "state/save_location.h"

namespace tindlemarsh::state {

// The queue behind the program's only lock. An operation that ends abnormally while holding it
// marks it poisoned for the rest of the process.
struct GuardedQueue {
  explicit GuardedQueue(queue::QueueStore opened) : store(std::move(opened)) {}

  std::mutex mutex;
  bool poisoned = false;  // guarded by mutex
  queue::QueueStore store;
};

// The enrollment side takes no lock: its record is read afresh and replaced atomically.
struct EnrollmentSide {
  enrollment::EnrollmentStore store;
  hosted::HostedServiceClient hosted;
};

// The one shared state, from the end of start-up to process exit. Neither copied nor moved:
// commands hold references to it.
struct DesktopState {
  DesktopState(std::unique_ptr<platform::CredentialStore> credential_store,
               queue::QueueStore opened_queue, enrollment::EnrollmentStore enrollment_store,
               hosted::HostedServiceClient hosted_client)
      : credentials(std::move(credential_store)),
        queue(std::move(opened_queue)),
        enrollment{std::move(enrollment_store), std::move(hosted_client)} {}
  DesktopState(const DesktopState&) = delete;
  DesktopState& operator=(const DesktopState&) = delete;

  std::unique_ptr<platform::CredentialStore> credentials;
  GuardedQueue queue;
  EnrollmentSide enrollment;
  // Where the worker's exported record goes; set by the window, which must outlive the commands.
  // Without one (no window) an export is refused.
  SaveLocationChooser* save_location = nullptr;
};

}  // namespace tindlemarsh::state
