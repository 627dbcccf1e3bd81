/*
 * Turns stored queue rows into opened events, in ascending sequence. read_events steps through the
 * rows, checks column types with RowReader, has open_payload decrypt and decode each one and hands
 * the result to a callback; load_events is the same path collected into a vector. A row's texts
 * and blobs are views into the statement's current row, so each row must be opened before the next
 * step. The first row that fails ends the whole read with its error.
 */
#include "queue/payload_codec.h"
#include "queue/queue_store.h"

namespace tindlemarsh::queue {
namespace {

// The column order is a contract with the indexes 0 to 12 in read_events: a column added in the
// middle shifts every index after it.
constexpr std::string_view kSelectRows =
    "select event_id, sequence, lifecycle, payload_nonce, payload_ciphertext, attempt_count, "
    "recovery_count, last_transition_at, last_error, server_event_id, server_status, "
    "server_received_at, server_review_reason_codes from queued_events order by sequence asc";

using sqlite::ColumnType;

// Reads the columns of the current row, refusing a stored value of another type.
class RowReader {
 public:
  explicit RowReader(const sqlite::Statement& statement) : statement_(statement) {}

  // Errors are collected rather than returned by each getter, so a caller must test this after its
  // reads and before it uses the values: a mismatched column comes back as empty or 0.
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  std::string_view text(int column) {
    if (!expect(column, ColumnType::Text)) return {};
    return statement_.column_text(column);
  }
  // Null is a legitimate absence here, while the plain getters count it as a type mismatch.
  std::optional<std::string_view> optional_text(int column) {
    if (statement_.column_type(column) == ColumnType::Null) return std::nullopt;
    return text(column);
  }
  std::int64_t integer(int column) {
    if (!expect(column, ColumnType::Integer)) return 0;
    return statement_.column_int64(column);
  }
  std::span<const std::uint8_t> blob(int column) {
    if (!expect(column, ColumnType::Blob)) return {};
    return statement_.column_blob(column);
  }

 private:
  bool expect(int column, ColumnType type) {
    // The type is tested before the read because SQLite would otherwise convert the value, for
    // instance give 0 for the integer of a text such as 'abc'.
    if (statement_.column_type(column) == type) return true;
    // Keeps the first mismatch: with columns 2 and 5 both wrong, the error names index 2.
    if (error_.empty()) error_ = "Invalid column type at index " + std::to_string(column);
    return false;
  }

  const sqlite::Statement& statement_;
  std::string error_;
};

std::optional<std::string> owned(const std::optional<std::string_view>& text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

}  // namespace

QueueResult<QueuedEventView> QueueStore::open_payload(const QueuedEventRow& row) {
  // The row's own id and sequence go into the authenticated data, so a ciphertext moved to another
  // row, or a row with an altered sequence, fails to open.
  const std::string associated_data = payload_associated_data(row.event_id, row.sequence);
  auto plaintext = cipher_.open(row.payload_nonce, row.payload_ciphertext, associated_data);
  if (!plaintext) return tl::unexpected(plaintext.error());

  auto decoded = decode_payload(*plaintext);
  if (!decoded) return tl::unexpected(QueueError::payload_encoding(decoded.error()));
  // Has to come before payload.event_id is moved into the view below. A foreign id and another
  // schema version are both reported as a crypto error, not as an encoding one.
  if (decoded->payload.event_id != row.event_id ||
      decoded->payload_schema_version != kPayloadSchemaVersion) {
    return tl::unexpected(QueueError::crypto());
  }

  auto reason_codes = decode_reason_codes(row.server_review_reason_codes);
  if (!reason_codes) return tl::unexpected(QueueError::payload_encoding(reason_codes.error()));
  const auto lifecycle = parse_lifecycle(row.lifecycle);
  if (!lifecycle) {
    return tl::unexpected(
        QueueError::message("Unknown queue lifecycle state: " + std::string(row.lifecycle)));
  }

  auto& payload = decoded->payload;
  QueuedEventView view;
  view.event_id = std::move(payload.event_id);
  view.sequence = row.sequence;
  view.kind = payload.kind;
  view.occurred_at = std::move(payload.occurred_at);
  view.work_context = std::move(payload.work_context);
  view.note = std::move(payload.note);
  view.lifecycle = *lifecycle;
  view.attempt_count = row.attempt_count;
  view.recovery_count = row.recovery_count;
  view.last_transition_at = std::string(row.last_transition_at);
  view.last_error = owned(row.last_error);
  view.server_event_id = owned(row.server_event_id);
  view.server_status = owned(row.server_status);
  view.server_received_at = owned(row.server_received_at);
  view.server_review_reason_codes = std::move(*reason_codes);
  view.narrative_attachment = std::move(payload.narrative_attachment);
  return view;
}

QueueResult<std::size_t> QueueStore::count_events() {
  auto counted = db_.cached("select count(*) from queued_events");
  if (!counted) return tl::unexpected(QueueError::database(counted.error()));
  auto row = (*counted)->step();
  if (!row) return tl::unexpected(QueueError::database(row.error()));
  // An empty table still gives one row holding 0, so no row at all is an error.
  if (!*row) return tl::unexpected(QueueError::database("Query returned no rows"));
  return static_cast<std::size_t>((*counted)->column_int64(0));
}

QueueResult<void> QueueStore::read_events(const std::function<void(QueuedEventView&&)>& take) {
  auto statement = db_.cached(kSelectRows);
  if (!statement) return tl::unexpected(QueueError::database(statement.error()));
  while (true) {
    auto has_row = (*statement)->step();
    if (!has_row) return tl::unexpected(QueueError::database(has_row.error()));
    if (!*has_row) break;
    RowReader reader(**statement);
    QueuedEventRow row;
    row.event_id = reader.text(0);
    row.sequence = reader.integer(1);
    row.lifecycle = reader.text(2);
    row.payload_nonce = reader.blob(3);
    row.payload_ciphertext = reader.blob(4);
    row.attempt_count = reader.integer(5);
    row.recovery_count = reader.integer(6);
    row.last_transition_at = reader.text(7);
    row.last_error = reader.optional_text(8);
    row.server_event_id = reader.optional_text(9);
    row.server_status = reader.optional_text(10);
    row.server_received_at = reader.optional_text(11);
    row.server_review_reason_codes = reader.text(12);
    if (reader.failed()) return tl::unexpected(QueueError::database(reader.error()));
    auto view = open_payload(row);
    // Events already handed to `take` are not withdrawn when a later row fails; load_events drops
    // its partial vector in that case.
    if (!view) return tl::unexpected(view.error());
    take(std::move(*view));
  }
  return {};
}

QueueResult<std::vector<QueuedEventView>> QueueStore::load_events() {
  std::vector<QueuedEventView> events;
  // Sized once: growing would move every opened event again and again.
  if (auto count = count_events(); count) events.reserve(*count);
  // A failed count costs only the reservation above; the read reports errors of its own.
  auto read = read_events([&](QueuedEventView&& event) { events.push_back(std::move(event)); });
  if (!read) return tl::unexpected(read.error());
  return events;
}

}  // namespace tindlemarsh::queue
