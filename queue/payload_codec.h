#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "queue/queued_event.h"

namespace tindlemarsh::queue {

// Compact JSON, members in their fixed order, absent texts as null.
tl::expected<std::string, std::string> encode_payload(const EncryptedEventPayload& payload);

struct DecodedPayload {
  EncryptedEventPayload payload;
  // Checked by the caller, which treats another version as a foreign payload.
  std::int64_t payload_schema_version = 0;
};

// Reads a payload; unknown members are ignored. Errors name the member and what it should be.
tl::expected<DecodedPayload, std::string> decode_payload(std::string_view json);

// A JSON array of strings, as stored in server_review_reason_codes.
tl::expected<std::vector<std::string>, std::string> decode_reason_codes(std::string_view json);
tl::expected<std::string, std::string> encode_reason_codes(const std::vector<std::string>& codes);

// The text authenticated with every payload: binds the ciphertext to its row's id and sequence.
std::string payload_associated_data(std::string_view event_id, std::int64_t sequence);

}  // namespace tindlemarsh::queue
