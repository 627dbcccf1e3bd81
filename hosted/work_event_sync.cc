/*
 * Performs one exchange with the sync procedure: it checks what the call needs, turns the events
 * into JSON, sends them with the device token, and accepts the reply only if it fits the
 * enrollment record and the number of events. Each failure returns early as an EnrollmentError.
 */
#include "hosted/work_event_sync.h"

#include "hosted/replies.h"
#include "platform/secure_memory.h"
#include "queue/queued_event.h"

namespace tindlemarsh::hosted {
namespace {

using enrollment::EnrollmentError;

// An empty string stays a string; only an absent value becomes null.
nlohmann::json optional_text(const std::optional<std::string>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// Members come out in ascending name order, absent texts as null.
nlohmann::json event_json(const queue::DesktopSyncEvent& event) {
  return {
      {"eventId", event.event_id},
      {"kind", model::event_kind_name(event.kind)},
      {"note", optional_text(event.note)},
      {"occurredAt", event.occurred_at},
      {"rawReferenceSchemaVersion", queue::kRawReferenceSchemaVersion},
      {"sequence", event.sequence},
      {"sourceClass", queue::kWorkerExplicitControl},
      {"workContext", optional_text(event.work_context)},
  };
}

}  // namespace

enrollment::EnrollmentResult<queue::DesktopSyncResponse> exchange_work_events(
    const HostedServiceClient& client, const enrollment::EnrollmentStore& store,
    const std::vector<queue::DesktopSyncEvent>& events) {
  if (!client.is_configured()) return tl::unexpected(EnrollmentError::not_configured());
  auto record = store.load_record();
  if (!record) return tl::unexpected(record.error());
  // The outer result reports a failed read, the inner optional a record that does not exist, hence
  // two checks.
  if (!*record) return tl::unexpected(EnrollmentError::not_enrolled());
  auto token = store.read_device_token();
  if (!token) return tl::unexpected(EnrollmentError::credential_vault());

  nlohmann::json sent = nlohmann::json::array();
  for (const auto& event : events) sent.push_back(event_json(event));
  nlohmann::json parameters = {{"p_device_token", std::move(*token)},
                               {"p_events", std::move(sent)}};
  auto reply = client.call_procedure("sync_desktop_work_events", parameters);
  // Comes before the reply is examined, so a failed call wipes the token too. get_ref reaches the
  // string inside the JSON, where get would yield a copy to wipe.
  platform::secure_zero(parameters["p_device_token"].get_ref<std::string&>());
  if (!reply) return tl::unexpected(reply.error());

  auto response = decode_sync_response(*reply);
  if (!response) return tl::unexpected(EnrollmentError::service_unreachable());
  // Three events answered by two receipts fail the whole exchange, and an empty list of events
  // must get an empty list of receipts.
  if (response->device_id != (*record)->device_id ||
      response->organization_id != (*record)->organization_id ||
      response->receipts.size() != events.size()) {
    return tl::unexpected(EnrollmentError::service(std::string(kInvalidReceiptSetMessage)));
  }
  return std::move(*response);
}

}  // namespace tindlemarsh::hosted
