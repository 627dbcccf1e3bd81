// How the history's size weighs on the two commands a worker waits for, beside the floor of
// reading the same rows and opening their payloads with nothing else.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include <nlohmann/json.hpp>

#include "bench/history_rows.h"
#include "commands/queue_lock.h"
#include "commands/router.h"
#include "platform/memory_credential_store.h"
#include "platform/test_support.h"
#include "queue/payload_codec.h"
#include "queue/queue_key.h"
#include "queue/queue_test_support.h"
#include "state/preparation.h"
#include "support/uuid.h"

namespace tindlemarsh {
namespace {

// The floor benchmark reads columns 0, 1, 3 and 4 by position, so their order here must stay in
// step with its loop.
constexpr const char* kSelectRows =
    "select event_id, sequence, lifecycle, payload_nonce, payload_ciphertext, attempt_count, "
    "recovery_count, last_transition_at, last_error, server_event_id, server_status, "
    "server_received_at, server_review_reason_codes from queued_events order by sequence asc";

// A queue with `count` stored events of a worker's ordinary days, kept for the whole run.
class History {
 public:
  // Prepares the state first, so that the queue file and its key exist, and only then writes the
  // rows with the same credential store.
  explicit History(int count) {
    state::PreparationSettings settings;
    settings.data_directory = directory_.path();
    settings.service = std::nullopt;
    auto credentials = std::make_unique<platform::MemoryCredentialStore>();
    // Taken before the store is moved into the state; the pointer is good only while the state
    // keeps the store alive.
    credentials_ = credentials.get();
    state_ = std::move(state::prepare_desktop_state(std::move(credentials), settings).value());
    file_ = queue::testing::queue_file(directory_.path());
    bench::write_history_rows(file_, *credentials_, count, bench::HistoryEnd::MidDay);
    // As at start-up, the page's first snapshot comes before any press.
    (void)commands::CommandRouter(*state_, {})
        .run("get_runtime_snapshot", nlohmann::json::object());
  }

  state::DesktopState& state() { return *state_; }
  const std::filesystem::path& file() const { return file_; }
  platform::MemoryCredentialStore& credentials() { return *credentials_; }

 private:
  platform::testing::TemporaryFolder directory_;
  platform::MemoryCredentialStore* credentials_ = nullptr;
  // Declared after directory_, so it is destroyed first and the folder outlasts the state working
  // in it.
  std::unique_ptr<state::DesktopState> state_;
  std::filesystem::path file_;
};

// Builds a history on the first request for its size and hands the same one to each later
// benchmark with that size. What one benchmark changes is therefore seen by the next.
History& history(int count) {
  static std::map<int, std::unique_ptr<History>> histories;
  auto& slot = histories[count];
  if (!slot) slot = std::make_unique<History>(count);
  return *slot;
}

// Key, cipher, connection and statement are set up before the loop, so the time covers only
// stepping through the rows and opening the payloads.
void BM_Floor_ReadAndOpenRows(benchmark::State& bench) {
  auto& h = history(static_cast<int>(bench.range(0)));
  auto key = queue::load_or_create_queue_key(h.credentials(), h.file().parent_path()).value();
  auto cipher = queue::PayloadCipher::create(key.span()).value();
  auto db = queue::sqlite::Connection::open(h.file()).value();
  auto select = db.prepare(kSelectRows).value();
  for (auto _ : bench) {
    select.reset();
    std::size_t opened = 0;
    while (select.step().value()) {
      const auto event_id = select.column_text(0);
      // Must match what write_history_rows sealed with, the event id and sequence, or the payload
      // does not open.
      const auto ad = queue::payload_associated_data(event_id, select.column_int64(1));
      auto plaintext = cipher.open(select.column_blob(3), select.column_blob(4), ad);
      opened += plaintext->size();
    }
    // Keeps the compiler from dropping the work whose only result is this sum.
    benchmark::DoNotOptimize(opened);
  }
}

// What the window's thread of its own does while the page loads: the whole history read and
// opened into a new mirror, its list text written. The snapshot below reuses that mirror. At
// start-up there is no earlier mirror to let go of, so that is left out.
void BM_OpenHistory(benchmark::State& bench) {
  auto& h = history(static_cast<int>(bench.range(0)));
  auto access = commands::lock_queue(h.state()).value();
  for (auto _ : bench) {
    bench.PauseTiming();
    access.store().forget_mirror();
    bench.ResumeTiming();
    auto mirror = access.store().mirror();
    if (!mirror) bench.SkipWithError(mirror.error().display_text().c_str());
    benchmark::DoNotOptimize(mirror);
  }
}

// The payloads alone, already opened, decoded one after another.
void BM_DecodeHistoryPayloads(benchmark::State& bench) {
  auto& h = history(static_cast<int>(bench.range(0)));
  auto key = queue::load_or_create_queue_key(h.credentials(), h.file().parent_path()).value();
  auto cipher = queue::PayloadCipher::create(key.span()).value();
  auto db = queue::sqlite::Connection::open(h.file()).value();
  auto select = db.prepare(kSelectRows).value();
  std::vector<std::string> plaintexts;
  while (select.step().value()) {
    const auto ad = queue::payload_associated_data(select.column_text(0), select.column_int64(1));
    plaintexts.push_back(cipher.open(select.column_blob(3), select.column_blob(4), ad).value());
  }
  for (auto _ : bench) {
    for (const auto& text : plaintexts) {
      auto decoded = queue::decode_payload(text);
      if (!decoded) bench.SkipWithError(decoded.error().c_str());
      benchmark::DoNotOptimize(decoded);
    }
  }
}

void BM_GetRuntimeSnapshot(benchmark::State& bench) {
  auto& h = history(static_cast<int>(bench.range(0)));
  // One router serves the whole loop, so building it is not timed.
  commands::CommandRouter router(h.state(), {});
  const auto arguments = nlohmann::json::object();
  for (auto _ : bench) {
    auto reply = router.run("get_runtime_snapshot", arguments);
    if (!reply.ok) bench.SkipWithError(reply.text().c_str());
    benchmark::DoNotOptimize(reply.body.pieces().data());
    // Overwritten in each iteration, so the report shows the last answer's size: 2,500,000 bytes
    // read as 2.5.
    bench.counters["answer_MB"] = static_cast<double>(reply.body.size()) / 1e6;
  }
}

void BM_RecordWorkerEvent(benchmark::State& bench) {
  auto& h = history(static_cast<int>(bench.range(0)));
  commands::CommandRouter router(h.state(), {});
  for (auto _ : bench) {
    // A fresh id makes each iteration a new event rather than a repeat of the last one. Building
    // the arguments falls within the measured time.
    const auto arguments = nlohmann::json{{"input",
                                           {{"eventId", support::random_uuid_v4()->to_string()},
                                            {"kind", "worker_note"},
                                            {"note", "Forklift battery swapped."}}}};
    auto reply = router.run("record_worker_event", arguments);
    if (!reply.ok) bench.SkipWithError(reply.text().c_str());
    benchmark::DoNotOptimize(reply.body.pieces().data());
    bench.counters["answer_MB"] = static_cast<double>(reply.body.size()) / 1e6;
  }
}

// Going offline and back: every waiting event (a third of the history) changes twice.
void BM_SwitchNetworkModeTwice(benchmark::State& bench) {
  auto& h = history(static_cast<int>(bench.range(0)));
  commands::CommandRouter router(h.state(), {});
  for (auto _ : bench) {
    for (const char* mode : {"offline", "online"}) {
      auto reply = router.run("set_network_mode", nlohmann::json{{"mode", mode}});
      if (!reply.ok) bench.SkipWithError(reply.text().c_str());
      benchmark::DoNotOptimize(reply.body.pieces().data());
    }
  }
}

// The history ends mid-day (working), so notes are allowed.
BENCHMARK(BM_Floor_ReadAndOpenRows)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenHistory)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeHistoryPayloads)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetRuntimeSnapshot)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordWorkerEvent)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_SwitchNetworkModeTwice)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace tindlemarsh

BENCHMARK_MAIN();
