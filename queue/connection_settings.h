#pragma once

#include <cstdint>
#include <string>

namespace tindlemarsh::queue {

// How the queue's connection runs, as SQLite reports it: what makes every committed command
// durable, removed content unrecoverable, and a second copy wait instead of fail.
struct ConnectionSettings {
  std::string journal_mode;
  // 0 off, 1 normal, 2 full, 3 extra.
  std::int64_t synchronous = 0;
  bool foreign_keys = false;
  bool secure_delete = false;
  std::int64_t busy_timeout_milliseconds = 0;
};

}  // namespace tindlemarsh::queue
