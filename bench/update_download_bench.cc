// The peak memory of downloading a large release that is not what its signature signs, as an
// unsigned manifest can offer one: streamed to its file (in each signature form) against the
// baseline of the same body held whole in memory, as the download once did. Prints how much the
// process's peak resident memory (VmHWM, reset before each) grew during each, against the file's
// size.
//
// Usage: update_download_bench [MiB]   (500 by default)

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "hosted/https_client.h"
#include "hosted/test_https_peer.h"
#include "support/base64.h"
#include "update/test_support.h"
#include "update/updater.h"

namespace {

using namespace tindlemarsh;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// The process's peak resident memory since the last reset_peak() (VmHWM).
double peak_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return 0;
}

// Starts the peak afresh from the memory in use now, so that each figure stands alone.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace

int main(int argc, char** argv) {
  const std::size_t size = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 500) * kMiB;
  const auto& certificates = hosted::testing::test_certificates();

  // The release is made up as it is sent, so the server holds none of it.
  httplib::SSLServer server(certificates.server_certificate.c_str(),
                            certificates.server_key.c_str());
  // The baseline's copies as its buffer grows can keep the client from reading for seconds.
  server.set_write_timeout(120, 0);
  const std::string piece(kMiB, 'x');
  server.Get("/releases/large", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(
        size, "application/octet-stream",
        [&piece](std::size_t, std::size_t length, httplib::DataSink& sink) {
          return sink.write(piece.data(), std::min(length, piece.size()));
        });
  });
  std::string manifest;
  server.Get("/desktop/stable-latest.json",
             [&](const httplib::Request&, httplib::Response& response) {
               response.set_content(manifest, "application/json");
             });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread loop([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string base = "https://127.0.0.1:" + std::to_string(port);

  // A genuine signature of the release 0.2.0, offered with a file it does not sign.
  const auto& key = update::testing::signing_key();
  const std::string comment = "tindlemarsh-desktop 0.2.0 linux-x86_64 2025-02-01T09:30:00.000Z";
  const auto offer = [&](bool legacy) {
    manifest = nlohmann::json{{"version", "0.2.0"},
                              {"platforms",
                               {{"linux-x86_64",
                                 {{"url", base + "/releases/large"},
                                  {"signature", support::encode_base64(key.sign(
                                                    "the real release", legacy, comment))}}}}}}
                   .dump();
  };

  const hosted::HttpsClient client(certificates.authority.string());
  platform::testing::TemporaryFolder folder;
  const auto program = folder.path() / "tindlemarsh-desktop";
  platform::testing::write_file(program, "old program");
  const update::UpdaterSettings settings{.endpoint = base + "/desktop/stable-latest.json",
                                         .public_key = key.public_key_text(),
                                         .current_version = "0.1.2",
                                         .platform_key = "linux-x86_64",
                                         .executable = program,
                                         .download_folder = folder.path() / "updates"};

  std::printf("A %zu MiB release that its signature does not sign, over HTTPS on loopback.\n",
              size / kMiB);
  std::printf("Peak resident memory before: %.1f MiB\n\n", peak_mib());
  std::printf("%-46s %12s %14s %9s\n", "", "peak growth", "of file size", "seconds");
  const auto report = [&](const char* what, double before, auto started, bool as_expected) {
    const double growth = peak_mib() - before;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%-46s %8.1f MiB %13.1f%% %9.1f%s\n", what, growth,
                100.0 * growth / static_cast<double>(size / kMiB), seconds,
                as_expected ? "" : "  (unexpected outcome)");
  };

  for (const bool legacy : {false, true}) {
    offer(legacy);
    update::Updater updater(client, settings);
    if (!updater.check()) {
      std::fprintf(stderr, "the check failed\n");
      return 1;
    }
    reset_peak();
    const double before = peak_mib();
    const auto started = std::chrono::steady_clock::now();
    const auto downloaded = updater.download("0.2.0");
    report(legacy ? "streamed to its file, plain signature (mapped)"
                  : "streamed to its file, prehashed signature",
           before, started,
           !downloaded && downloaded.error().kind() == update::UpdateError::Kind::InvalidSignature);
  }
  {
    reset_peak();
    const double before = peak_mib();
    const auto started = std::chrono::steady_clock::now();
    const auto held = client.get(base + "/releases/large", 512 * kMiB);
    report("baseline: the body held whole in memory", before, started,
           held && held->body.size() == size);
    if (!held) std::printf("  the baseline's download failed: %s\n", held.error().c_str());
  }

  server.stop();
  loop.join();
  return 0;
}
