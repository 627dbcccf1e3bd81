/*
 * Plain records for one sync exchange: events go out as claimed, and a response brings back
 * receipts that the queue store applies to those rows.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/event_kind.h"
#include "support/uuid.h"

namespace tindlemarsh::queue {

inline constexpr std::int64_t kSyncBatchLimit = 100;

// One claimed event as the hosted service receives it.
struct DesktopSyncEvent {
  std::string event_id;
  model::DesktopEventKind kind = model::DesktopEventKind::StartWork;
  std::optional<std::string> note;
  std::string occurred_at;
  std::int64_t sequence = 0;
  std::optional<std::string> work_context;
};

// The first three settle a row as synced, the last two as rejected.
enum class ReceiptStatus { Received, Duplicate, ReviewRequired, Rejected, Conflict };

std::optional<ReceiptStatus> parse_receipt_status(std::string_view text);

// What the service made of one delivered event.
struct DesktopSyncReceipt {
  // Must repeat the id in the form it was sent and, with sequence, name one claimed row.
  std::string event_id;
  std::int64_t sequence = 0;
  ReceiptStatus status = ReceiptStatus::Received;
  std::optional<support::Uuid> server_event_id;
  std::optional<std::string> received_at;
  // On a duplicate, review_required here becomes the row's stored status.
  std::optional<std::string> ingest_status;
  std::vector<std::string> review_reason_codes;
  std::optional<std::string> reason_code;
};

struct DesktopSyncResponse {
  support::Uuid device_id;
  support::Uuid organization_id;
  std::string synced_at;
  std::vector<DesktopSyncReceipt> receipts;
};

}  // namespace tindlemarsh::queue
