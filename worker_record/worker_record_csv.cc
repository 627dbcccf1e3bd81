/*
 * Turns queued events into the CSV text of the worker's record and names the file for it.
 * worker_record_csv orders the events, builds one list of cells for each and leaves the escaping
 * to csv_row. local_time_text derives the local column from the same stored UTC text that fills
 * the column before it, so both have one source. Local times and the date in the file name depend
 * on the zone that platform::local_time applies.
 */
#include "worker_record/worker_record_csv.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "platform/local_time.h"
#include "worker_record/csv.h"

namespace tindlemarsh::worker_record {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The order must match the cells listed in worker_record_csv: twelve names here, twelve values
// there.
const std::vector<std::string> kHeader = {
    "Sequence",       "Event ID",  "Kind",           "Occurred at (UTC)", "Occurred at (local)",
    "Work context",   "Note",      "Delivery state", "Attempt count",     "Server status",
    "Review reasons", "Last error"};

// A missing value and a stored empty text give the same empty cell.
std::string optional_text(const std::optional<std::string>& text) { return text.value_or(""); }

std::string joined(const std::vector<std::string>& codes) {
  std::string text;
  for (const auto& code : codes) {
    if (!text.empty()) text += "; ";
    text += code;
  }
  return text;
}

// At least `width` digits, zeros in front.
std::string padded(long value, std::size_t width) {
  // A minus sign would count towards the width and end up behind the zeros, so local_time_text
  // passes the offset's magnitude and writes the sign itself.
  std::string text = std::to_string(value);
  return text.size() < width ? std::string(width - text.size(), '0') + text : text;
}

}  // namespace

std::string local_time_text(std::string_view utc) {
  const std::string text(utc);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0, used = 0;
  // sscanf does not count %n in its result and returns 7 even when the final Z is missing, but
  // then `used` stays 0. The length check turns away texts that go on after the Z.
  if (text.size() != 24 ||
      std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ%n", &year, &month, &day, &hour,
                  &minute, &second, &millis, &used) != 7 ||
      used != 24) {
    return text;
  }
  // std::tm counts years from 1900 and months from 0, so January 2025 is 125 and 0. It has no
  // field for milliseconds, which are carried past the conversion and appended unchanged.
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  const auto instant = platform::instant_of_utc(parts);
  const auto local = instant ? platform::local_time(*instant) : std::nullopt;
  if (!local) return text;
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local->calendar);
  // For example, -18000 seconds give -300 minutes, then magnitude 300 and "-05:00"; 19800 seconds
  // give 330 and "+05:30". Without the magnitude, the remainder of a negative offset would be
  // negative too.
  const long offset_minutes = local->utc_offset_seconds / 60;
  const long magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  return std::string(stamp) + "." + padded(millis, 3) + (offset_minutes < 0 ? "-" : "+") +
         padded(magnitude / 60, 2) + ":" + padded(magnitude % 60, 2);
}

std::string record_file_name(std::chrono::system_clock::time_point now) {
  const std::time_t instant = std::chrono::system_clock::to_time_t(now);
  const auto local = platform::local_time(instant).value_or(platform::LocalTime{});
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &local.calendar);
  return "tindlemarsh-record-" + std::string(date) + ".csv";
}

std::string worker_record_csv(const std::vector<queue::QueuedEventView>& events) {
  std::vector<const queue::QueuedEventView*> ordered;
  ordered.reserve(events.size());
  for (const auto& event : events) ordered.push_back(&event);
  // Sorting pointers leaves the caller's list untouched and copies no events; those with equal
  // sequence numbers keep their incoming order.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto* a, const auto* b) { return a->sequence < b->sequence; });

  std::string csv(kByteOrderMark);
  csv += csv_row(kHeader);
  for (const auto* event : ordered) {
    csv +=
        csv_row({std::to_string(event->sequence), event->event_id,
                 std::string(model::event_kind_name(event->kind)), event->occurred_at,
                 local_time_text(event->occurred_at), optional_text(event->work_context),
                 optional_text(event->note), std::string(queue::lifecycle_name(event->lifecycle)),
                 std::to_string(event->attempt_count), optional_text(event->server_status),
                 joined(event->server_review_reason_codes), optional_text(event->last_error)});
  }
  return csv;
}

}  // namespace tindlemarsh::worker_record
