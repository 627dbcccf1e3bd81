#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tindlemarsh::hosted::testing {

// Certificates made once per test process: a local authority with a server certificate for
// 127.0.0.1, and a self-signed certificate that nobody trusts.
struct TestCertificates {
  std::filesystem::path authority;
  std::filesystem::path server_certificate;
  std::filesystem::path server_key;
  std::filesystem::path untrusted_certificate;
  std::filesystem::path untrusted_key;
};
const TestCertificates& test_certificates();

struct RecordedRequest {
  std::string path;
  std::multimap<std::string, std::string> headers;
  std::string body;
};

// How the peer answers one call.
struct Answer {
  int status = 200;
  std::string body;
  // Holds the connection this long before answering.
  std::chrono::milliseconds delay{0};
  // Sends the head and part of the body, then drops the connection.
  bool cut_short = false;
  // Further response headers, for example a redirect's Location.
  std::vector<std::pair<std::string, std::string>> headers{};
  // Sends the body in 64 KiB pieces, with its length declared or as chunks without one, and
  // counts what the connection took (see body_bytes_sent).
  enum class Pieces { None, WithLength, Chunked };
  Pieces pieces = Pieces::None;
};

// A real HTTPS server on a free loopback port, running in the test process.
class TestHttpsPeer {
 public:
  explicit TestHttpsPeer(bool trusted_certificate = true);
  TestHttpsPeer(const TestHttpsPeer&) = delete;
  TestHttpsPeer& operator=(const TestHttpsPeer&) = delete;
  ~TestHttpsPeer();

  std::string base_url() const;
  // Answers every call of the procedure this way until changed.
  void answer(const std::string& procedure, Answer answer);
  // Answers every GET of this exact path this way until changed; other paths get 404.
  void serve(const std::string& path, Answer answer);
  // Answers every call of the procedure from what was sent.
  void respond(const std::string& procedure, std::function<Answer(const std::string& body)> make);
  std::vector<RecordedRequest> requests() const;
  // Body bytes of answers sent in pieces that the connections accepted, over all calls.
  std::size_t body_bytes_sent() const;

 private:
  struct Server;
  std::unique_ptr<Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::map<std::string, Answer> served_;
  std::map<std::string, std::function<Answer(const std::string&)>> responders_;
  std::vector<RecordedRequest> requests_;
  std::atomic<std::size_t> body_bytes_sent_{0};
};

// A loopback port with nothing listening.
int closed_port();

}  // namespace tindlemarsh::hosted::testing
