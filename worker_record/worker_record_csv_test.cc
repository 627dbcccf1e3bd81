/*
 * Checks local times, file names and the complete CSV text against literal expectations. Because
 * the results depend on the process's time zone, tests with local output hold an InTimeZone object
 * while they call the code. The event helper builds views with the basic fields set, and the
 * full-record test then fills in the details it needs. Whole texts are compared, so a change to a
 * column, a separator or a line end shows up here.
 */
#include "worker_record/worker_record_csv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace tindlemarsh::worker_record {
namespace {

// Runs the test body in a fixed time zone and puts the previous one back afterwards.
class InTimeZone {
 public:
  // The old value is copied into a string before setenv runs, because the pointer from getenv may
  // not survive the change. tzset makes the C library read the new TZ.
  explicit InTimeZone(const char* zone) {
    if (const char* previous = std::getenv("TZ")) previous_ = previous;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~InTimeZone() {
    if (previous_) {
      ::setenv("TZ", previous_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  // Empty when TZ was not set at all, which differs from TZ set to an empty text: the destructor
  // then removes the variable instead of writing one.
  std::optional<std::string> previous_;
};

// The Berlin rows cover winter and summer offsets, the summer one also passing midnight into the
// next day. The New York rows lie one millisecond apart around the start of daylight saving, where
// the clock jumps from 01:59:59.999 to 03:00. Kolkata has an offset that is not a whole number of
// hours.
TEST(WorkerRecordCsvTest, LocalTimesFollowTheZoneAndItsDaylightSaving) {
  const struct {
    const char* zone;
    const char* utc;
    const char* local;
  } cases[] = {
      {"Europe/Berlin", "2025-01-31T08:15:00.250Z", "2025-01-31T09:15:00.250+01:00"},
      {"Europe/Berlin", "2025-07-01T22:30:00.000Z", "2025-07-02T00:30:00.000+02:00"},
      {"America/New_York", "2025-03-09T06:59:59.999Z", "2025-03-09T01:59:59.999-05:00"},
      {"America/New_York", "2025-03-09T07:00:00.000Z", "2025-03-09T03:00:00.000-04:00"},
      {"Asia/Kolkata", "2025-01-31T20:00:00.000Z", "2025-02-01T01:30:00.000+05:30"},
      {"UTC", "2025-01-31T08:15:00.250Z", "2025-01-31T08:15:00.250+00:00"},
      // A text that is not a stored time is shown as it is.
      {"Europe/Berlin", "2025-01-31T08:15:00Z", "2025-01-31T08:15:00Z"},
      {"Europe/Berlin", "", ""},
  };
  for (const auto& c : cases) {
    // The object needs a name: an unnamed temporary would put the old zone back before the next
    // statement runs. Declared inside the loop, it restores the zone after each case.
    InTimeZone zone(c.zone);
    EXPECT_EQ(local_time_text(c.utc), c.local) << c.zone << " " << c.utc;
  }
}

TEST(WorkerRecordCsvTest, TheFileNameCarriesTheLocalDate) {
  // 23:30 UTC on the 31st is already the 1st in Berlin and still the 31st in New York.
  const auto late = std::chrono::sys_days{std::chrono::year{2025} / 1 / 31} +
                    std::chrono::hours{23} + std::chrono::minutes{30};
  {
    InTimeZone zone("Europe/Berlin");
    EXPECT_EQ(record_file_name(late), "tindlemarsh-record-2025-02-01.csv");
  }
  {
    InTimeZone zone("America/New_York");
    EXPECT_EQ(record_file_name(late), "tindlemarsh-record-2025-01-31.csv");
  }
}

queue::QueuedEventView event(std::int64_t sequence, model::DesktopEventKind kind,
                             std::string occurred_at) {
  queue::QueuedEventView view;
  // The sequence number supplies the last digit of the ID, so a single digit keeps the usual
  // length of 36 characters.
  view.event_id = "00000000-0000-4000-8000-00000000000" + std::to_string(sequence);
  view.sequence = sequence;
  view.kind = kind;
  view.occurred_at = std::move(occurred_at);
  return view;
}

TEST(WorkerRecordCsvTest, EveryEventIsOneRowInSequenceOrderWithEveryStoredDetail) {
  // Fixes the local column at +01:00 for both January events, whatever zone the machine uses.
  InTimeZone zone("Europe/Berlin");
  auto start = event(1, model::DesktopEventKind::StartWork, "2025-01-31T08:00:00.000Z");
  // The leading = brings the apostrophe, but nothing in this text calls for quotes, so the
  // expected cell has none.
  start.work_context = "=cmd|' /C calc'!A0";
  start.lifecycle = queue::EventLifecycle::Synced;
  start.attempt_count = 1;
  start.server_status = "review_required";
  // Both codes share one cell, joined by "; ", and the semicolon is what puts that cell in quotes.
  start.server_review_reason_codes = {"late_entry", "manual_edit"};
  auto note = event(2, model::DesktopEventKind::WorkerNote, "2025-01-31T09:30:00.500Z");
  note.work_context = "Dock 4";
  // Comma, quotes and line break meet in one cell. The bare \n stays inside the quotes, so this
  // row covers two lines of text while CRLF still ends it.
  note.note = "Truck late, \"again\"\nsigned by Kim";
  note.lifecycle = queue::EventLifecycle::Queued;
  note.attempt_count = 2;
  // Server status and review reasons stay unset on this event, which gives the two empty cells
  // between the attempt count and this text.
  note.last_error = "The enrollment service could not be reached.";

  // The snapshot lists events newest first; the record runs oldest first.
  EXPECT_EQ(worker_record_csv({note, start}),
            "\xEF\xBB\xBF"
            "Sequence,Event ID,Kind,Occurred at (UTC),Occurred at (local),Work context,Note,"
            "Delivery state,Attempt count,Server status,Review reasons,Last error\r\n"
            "1,00000000-0000-4000-8000-000000000001,start_work,2025-01-31T08:00:00.000Z,"
            "2025-01-31T09:00:00.000+01:00,'=cmd|' /C calc'!A0,,synced,1,review_required,"
            "\"late_entry; manual_edit\",\r\n"
            "2,00000000-0000-4000-8000-000000000002,worker_note,2025-01-31T09:30:00.500Z,"
            "2025-01-31T10:30:00.500+01:00,Dock 4,\"Truck late, \"\"again\"\"\nsigned by Kim\","
            "queued,2,,,The enrollment service could not be reached.\r\n");
}

// The byte-order mark and header do not depend on there being events, so an empty list still gives
// a readable table.
TEST(WorkerRecordCsvTest, AnEmptyQueueGivesTheHeaderAlone) {
  EXPECT_EQ(worker_record_csv({}),
            "\xEF\xBB\xBF"
            "Sequence,Event ID,Kind,Occurred at (UTC),Occurred at (local),Work context,Note,"
            "Delivery state,Attempt count,Server status,Review reasons,Last error\r\n");
}

}  // namespace
}  // namespace tindlemarsh::worker_record
