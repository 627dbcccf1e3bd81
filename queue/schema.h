#pragma once

#include <cstdint>

#include "queue/queue_error.h"
#include "queue/sqlite.h"

namespace tindlemarsh::queue {

inline constexpr std::int64_t kQueueSchemaVersion = 2;

// Brings the database to the current schema: creates an empty one, upgrades version 1, and
// refuses any other version without touching the file.
QueueResult<void> prepare_schema(sqlite::Connection& connection);

}  // namespace tindlemarsh::queue
