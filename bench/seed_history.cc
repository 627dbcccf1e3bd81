// Gives the per-user queue a worker's history ending off the clock, for the window benchmark:
// `seed_history COUNT`, run with the environment the program will run with (its data folder
// and keyring). The queue must be empty.

#include <charconv>
#include <cstdio>
#include <memory>
#include <string_view>

#include "bench/history_rows.h"
#include "platform/data_directory.h"
#include "platform/secret_service_store.h"
#include "queue/queue_store.h"
#include "state/preparation.h"

int main(int argc, char** argv) {
  using namespace tindlemarsh;
  int count = -1;
  if (argc == 2) {
    const std::string_view text(argv[1]);
    std::from_chars(text.data(), text.data() + text.size(), count);
  }
  if (count < 0) {
    std::fprintf(stderr, "usage: seed_history COUNT\n");
    return 2;
  }
  auto directory = platform::application_data_directory();
  if (!directory) {
    std::fprintf(stderr, "%s\n", directory.error().c_str());
    return 1;
  }
  state::PreparationSettings settings;
  settings.data_directory = *directory;
  settings.service = std::nullopt;
  {
    // Creates the folder, the key and the tables as the program would.
    auto state =
        state::prepare_desktop_state(std::make_unique<platform::SecretServiceStore>(), settings);
    if (!state) {
      std::fprintf(stderr, "%s\n", state.error().c_str());
      return 1;
    }
  }
  platform::SecretServiceStore credentials;
  bench::write_history_rows(*directory / queue::kQueueDatabaseFile, credentials, count,
                            bench::HistoryEnd::OffClock);
  return 0;
}
