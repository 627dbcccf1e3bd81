#pragma once

#include <string>
#include <string_view>

#include "support/uuid.h"

namespace tindlemarsh::queue {

// Events are stored, sent and matched by the lower-case hyphenated form of their UUID. Rows
// recorded by earlier builds keep the text they were sent in, in any of the four forms (the
// payload's sealing binds it), so lookups compare UUIDs, never texts.

// SQL that reduces a row's `event_id` in any of the four forms to 32 lower-case digits.
inline constexpr std::string_view kStoredEventIdDigits =
    "lower(replace(replace(replace(replace(event_id, 'urn:uuid:', ''), '{', ''), '}', ''), '-', "
    "''))";

// The 32 lower-case digits to compare with kStoredEventIdDigits.
std::string event_id_digits(const support::Uuid& event_id);

// What kStoredEventIdDigits makes of a stored id, step for step, for ids held in memory.
std::string stored_event_id_digits(std::string_view stored);

// The form the hosted service takes: lower-case hyphenated. A text that is no UUID (only a
// damaged row could hold one) is left as it is.
std::string canonical_event_id(std::string_view stored);

}  // namespace tindlemarsh::queue
