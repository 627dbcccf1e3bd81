#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "queue/queued_event.h"

namespace tindlemarsh::worker_record {

// Everything stored about the worker's events as CSV: UTF-8 behind a byte-order mark (without it
// spreadsheets on Windows read the text in the local code page), CRLF line ends, a header row and
// one row per event in the order of their sequence numbers.
std::string worker_record_csv(const std::vector<queue::QueuedEventView>& events);

// A stored UTC time ("2025-01-31T08:15:00.250Z") in the PC's time zone with its offset
// ("2025-01-31T09:15:00.250+01:00"); a text that does not read as a stored time stays as it is.
std::string local_time_text(std::string_view utc);

// "tindlemarsh-record-2025-01-31.csv", dated by the PC's local calendar.
std::string record_file_name(std::chrono::system_clock::time_point now);

}  // namespace tindlemarsh::worker_record
