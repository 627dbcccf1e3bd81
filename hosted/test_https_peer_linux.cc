/*
 * Runs an HTTPS server on a thread of its own inside the test process and answers from tables that
 * the test fills in. A handler records the request and picks the answer under the mutex, then
 * releases it before it waits or sends. The constructor registers the handlers before it binds and
 * starts the thread, and the destructor stops the loop before joining it. The certificates come
 * from the openssl command line tool, which must be on the path.
 */
#include "hosted/test_https_peer.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "platform/test_support.h"

namespace tindlemarsh::hosted::testing {
namespace {

// The command's output is discarded, so the exception carries the command text as the clue to what
// failed.
void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    throw std::runtime_error("failed: " + command);
  }
}

TestCertificates make_certificates() {
  // Made once per test program and removed when it ends.
  static const platform::testing::TemporaryFolder temporary;
  const auto& folder = temporary.path();
  const std::string f = folder.string();
  run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 "
      "-subj /CN=Test\\ Authority -keyout " +
      f + "/ca.key -out " + f + "/ca.pem");
  run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=127.0.0.1 "
      "-keyout " +
      f + "/server.key -out " + f + "/server.csr");
  run("printf 'subjectAltName=IP:127.0.0.1,DNS:localhost' > " + f + "/san.ext");
  run("openssl x509 -req -in " + f + "/server.csr -CA " + f + "/ca.pem -CAkey " + f +
      "/ca.key -CAcreateserial -days 2 -extfile " + f + "/san.ext -out " + f + "/server.pem");
  // Names the same address as the server certificate but is signed with its own key, so a client
  // refuses it for its signer and not for a wrong name.
  run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 "
      "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
      f + "/untrusted.key -out " + f + "/untrusted.pem");
  return {folder / "ca.pem", folder / "server.pem", folder / "server.key", folder / "untrusted.pem",
          folder / "untrusted.key"};
}

constexpr std::size_t kPiece = 64 * 1024;

// Sends the body piece by piece and adds every piece the connection took to `sent_total`.
void send_in_pieces(httplib::Response& response, std::string content, Answer::Pieces pieces,
                    std::atomic<std::size_t>& sent_total) {
  // httplib calls the provider after the handler has returned, so the body must outlive this call.
  // The shared pointer does that and lets the callable be copied without copying the body.
  auto body = std::make_shared<const std::string>(std::move(content));
  auto* sent = &sent_total;
  if (pieces == Answer::Pieces::WithLength) {
    response.set_content_provider(
        body->size(), "application/json",
        [body, sent](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          // A body of 150000 bytes goes out as 65536, 65536 and 18928 bytes, with httplib calling
          // again at each new offset until the declared length is reached.
          const std::size_t count = std::min({length, kPiece, body->size() - offset});
          // A failed write returns before the count is added, so the total leaves that piece out.
          if (!sink.write(body->data() + offset, count)) return false;
          *sent += count;
          return true;
        });
    return;
  }
  response.set_chunked_content_provider(
      "application/json", [body, sent](std::size_t offset, httplib::DataSink& sink) {
        // No length was declared, so done() is what tells the client that the body has ended. An
        // empty body gets here on the first call.
        if (offset >= body->size()) {
          sink.done();
          return true;
        }
        const std::size_t count = std::min(kPiece, body->size() - offset);
        if (!sink.write(body->data() + offset, count)) return false;
        *sent += count;
        return true;
      });
}

}  // namespace

const TestCertificates& test_certificates() {
  // The first caller pays for generating the keys and concurrent callers wait for it; if that
  // throws, the next call tries again.
  static const TestCertificates certificates = make_certificates();
  return certificates;
}

struct TestHttpsPeer::Server {
  Server(const std::filesystem::path& certificate, const std::filesystem::path& key)
      : server(certificate.c_str(), key.c_str()) {}
  httplib::SSLServer server;
};

TestHttpsPeer::TestHttpsPeer(bool trusted_certificate) {
  const auto& certificates = test_certificates();
  // Certificate and key are chosen by the same flag, because a key that does not belong to the
  // certificate would leave the server unusable.
  server_ = std::make_unique<Server>(
      trusted_certificate ? certificates.server_certificate : certificates.untrusted_certificate,
      trusted_certificate ? certificates.server_key : certificates.untrusted_key);
  auto& server = server_->server;
  // The captured part of the path is the procedure name and the key for both tables. The handler
  // captures this, so the peer must stay at one address while the server runs.
  server.Post(R"(/rest/v1/rpc/([a-z_]+))", [this](const httplib::Request& request,
                                                  httplib::Response& response) {
    Answer answer;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(
          {request.path, {request.headers.begin(), request.headers.end()}, request.body});
      auto responder = responders_.find(request.matches[1]);
      auto found = answers_.find(request.matches[1]);
      // A responder wins over a fixed answer for the same procedure, whichever was set last. With
      // neither, the default Answer goes out: status 200 and an empty body.
      if (responder != responders_.end()) {
        // The mutex is held during this call, so a responder must not call the peer's locking
        // methods, such as requests() or answer().
        answer = responder->second(request.body);
      } else if (found != answers_.end()) {
        answer = found->second;
      }
    }
    // The lock is released by now, so a long delay holds up neither the test's own calls nor other
    // connections.
    if (answer.delay.count() > 0) std::this_thread::sleep_for(answer.delay);
    response.status = answer.status;
    // Sending in pieces takes precedence over cut_short when both are set.
    if (answer.pieces != Answer::Pieces::None) {
      send_in_pieces(response, std::move(answer.body), answer.pieces, body_bytes_sent_);
      return;
    }
    if (answer.cut_short) {
      const std::string body = answer.body;
      // For a body of 40 bytes the client is promised 140 and receives 20; returning false then
      // makes httplib abandon the response.
      response.set_content_provider(body.size() + 100, "application/json",
                                    [body](std::size_t, std::size_t, httplib::DataSink& sink) {
                                      sink.write(body.data(), body.size() / 2);
                                      return false;
                                    });
      return;
    }
    response.set_content(answer.body, "application/json");
  });
  server.Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
    Answer answer{404, "Not found"};
    {
      std::lock_guard lock(mutex_);
      requests_.push_back({request.path, {request.headers.begin(), request.headers.end()}, {}});
      auto found = served_.find(request.path);
      if (found != served_.end()) answer = found->second;
    }
    if (answer.delay.count() > 0) std::this_thread::sleep_for(answer.delay);
    response.status = answer.status;
    for (const auto& [name, value] : answer.headers) response.set_header(name, value);
    if (answer.cut_short) {
      const std::string body = answer.body;
      // The extra 100 bytes keep the declared length above zero, so even an empty body reaches the
      // client as a broken transfer.
      response.set_content_provider(body.size() + 100, "application/octet-stream",
                                    [body](std::size_t, std::size_t, httplib::DataSink& sink) {
                                      sink.write(body.data(), body.size() / 2);
                                      return false;
                                    });
      return;
    }
    response.set_content(answer.body, "application/octet-stream");
  });
  // Binding happens before the thread starts, so the port is known by the time the constructor
  // returns.
  port_ = server.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->server.listen_after_bind(); });
  // A stop before the loop runs would be lost and the loop would never end.
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestHttpsPeer::~TestHttpsPeer() {
  // Stopping makes listen_after_bind return; without it the join would wait forever. The join in
  // turn keeps handlers from using members that are being destroyed.
  server_->server.stop();
  thread_.join();
}

// Needs no lock: the counter is atomic, and the providers add to it outside the mutex.
std::size_t TestHttpsPeer::body_bytes_sent() const { return body_bytes_sent_; }

std::string TestHttpsPeer::base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }

void TestHttpsPeer::answer(const std::string& procedure, Answer answer) {
  std::lock_guard lock(mutex_);
  answers_[procedure] = std::move(answer);
}

void TestHttpsPeer::respond(const std::string& procedure,
                            std::function<Answer(const std::string& body)> make) {
  std::lock_guard lock(mutex_);
  responders_[procedure] = std::move(make);
}

void TestHttpsPeer::serve(const std::string& path, Answer answer) {
  std::lock_guard lock(mutex_);
  served_[path] = std::move(answer);
}

// Returns a copy made under the lock, so the test can read it while handlers go on appending.
std::vector<RecordedRequest> TestHttpsPeer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zero initialisation leaves the port at 0, which asks the system to pick a free one;
  // getsockname then reads back the choice. The socket never listens.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace tindlemarsh::hosted::testing
