#pragma once

#include <filesystem>

#include "platform/credential_store.h"

namespace tindlemarsh::bench {

// Where the written history leaves the worker: mid-day (working, so notes are allowed) or off
// the clock (so "Start work" is).
enum class HistoryEnd { MidDay, OffClock };

// Writes `count` events of a worker's ordinary days straight into an opened queue's file, sealed
// with its key from `credentials`, in one transaction: recording them one by one would take
// minutes. Throws when anything fails; benchmarks only.
void write_history_rows(const std::filesystem::path& queue_file,
                        platform::CredentialStore& credentials, int count, HistoryEnd end);

}  // namespace tindlemarsh::bench
