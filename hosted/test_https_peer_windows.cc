#include "hosted/test_https_peer.h"
#include "hosted/test_proxy_windows.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include <cstdlib>
#include <stdexcept>

#include <nlohmann/json.hpp>

// The Windows form of the test peer: the peers run in scripted_peer.py on the build machine,
// which the test script starts and names in TINDLEMARSH_SCRIPTED_PEER_DIR; this side asks it
// for them over its control port on localhost.
namespace tindlemarsh::hosted::testing {
namespace {

std::string peer_folder() {
  const char* folder = std::getenv("TINDLEMARSH_SCRIPTED_PEER_DIR");
  if (folder == nullptr || folder[0] == '\0') {
    throw std::runtime_error("run through scripts/test-windows.sh, which starts the test peers");
  }
  return folder;
}

// The build machine's folder as this program sees it under Wine.
std::filesystem::path wine_path(const std::string& folder) { return "Z:" + folder; }

int control_port() {
  static const int port = [] {
    std::FILE* file = std::fopen((wine_path(peer_folder()) / "control-port").string().c_str(), "r");
    int value = 0;
    if (file == nullptr || std::fscanf(file, "%d", &value) != 1) {
      throw std::runtime_error("the test peers' control port is not written");
    }
    std::fclose(file);
    return value;
  }();
  return port;
}

// One command to the peers' process, on a connection of its own.
nlohmann::json control(const nlohmann::json& command) {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) throw std::runtime_error("Winsock did not start");
  SOCKET connection = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(control_port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connection == INVALID_SOCKET ||
      ::connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (connection != INVALID_SOCKET) ::closesocket(connection);
    throw std::runtime_error("the test peers' process cannot be reached");
  }
  const std::string line = command.dump() + "\n";
  std::size_t sent = 0;
  while (sent < line.size()) {
    const int count =
        ::send(connection, line.data() + sent, static_cast<int>(line.size() - sent), 0);
    if (count <= 0) break;
    sent += static_cast<std::size_t>(count);
  }
  std::string reply;
  char buffer[4096];
  while (reply.empty() || reply.back() != '\n') {
    const int count = ::recv(connection, buffer, sizeof buffer, 0);
    if (count <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(count));
  }
  ::closesocket(connection);
  if (sent < line.size() || reply.empty()) {
    throw std::runtime_error("the test peers' process did not answer");
  }
  auto answer = nlohmann::json::parse(reply);
  if (answer.contains("error")) throw std::runtime_error(answer["error"].get<std::string>());
  return answer;
}

nlohmann::json answer_json(const Answer& answer) {
  nlohmann::json headers = nlohmann::json::array();
  for (const auto& [name, value] : answer.headers) headers.push_back({name, value});
  const char* pieces = answer.pieces == Answer::Pieces::WithLength ? "length"
                       : answer.pieces == Answer::Pieces::Chunked  ? "chunked"
                                                                   : "none";
  return {
      {"status", answer.status},       {"body", answer.body}, {"delay_ms", answer.delay.count()},
      {"cut_short", answer.cut_short}, {"headers", headers},  {"pieces", pieces}};
}

}  // namespace

struct TestHttpsPeer::Server {};

const TestCertificates& test_certificates() {
  // WinHTTP trusts through the system's store, where the test script put the authority; the
  // paths are for the Linux transport's extra anchor and are not read here.
  static const TestCertificates certificates = [] {
    const auto folder = wine_path(peer_folder());
    return TestCertificates{folder / "ca.pem", folder / "server.pem", folder / "server.key",
                            folder / "untrusted.pem", folder / "untrusted.key"};
  }();
  return certificates;
}

TestHttpsPeer::TestHttpsPeer(bool trusted_certificate) {
  port_ = control({{"op", "open"}, {"trusted", trusted_certificate}})["port"].get<int>();
}

TestHttpsPeer::~TestHttpsPeer() {
  try {
    control({{"op", "close"}, {"port", port_}});
  } catch (const std::exception&) {
    // The peers' process ends with the test run anyway.
  }
}

// By name: Wine matches certificates against DNS names only.
std::string TestHttpsPeer::base_url() const { return "https://localhost:" + std::to_string(port_); }

void TestHttpsPeer::answer(const std::string& procedure, Answer answer) {
  control({{"op", "answer"},
           {"port", port_},
           {"procedure", procedure},
           {"answer", answer_json(answer)}});
}

void TestHttpsPeer::serve(const std::string& path, Answer answer) {
  control({{"op", "serve"}, {"port", port_}, {"path", path}, {"answer", answer_json(answer)}});
}

std::vector<RecordedRequest> TestHttpsPeer::requests() const {
  // Kept whole while its members are read.
  const auto reply = control({{"op", "requests"}, {"port", port_}});
  std::vector<RecordedRequest> requests;
  for (const auto& request : reply["requests"]) {
    RecordedRequest recorded{request["path"], {}, request["body"]};
    for (const auto& header : request["headers"]) recorded.headers.emplace(header[0], header[1]);
    requests.push_back(std::move(recorded));
  }
  return requests;
}

std::size_t TestHttpsPeer::body_bytes_sent() const {
  return control({{"op", "body_bytes_sent"}, {"port", port_}})["bytes"].get<std::size_t>();
}

TestProxy::TestProxy(std::vector<std::string> schemes) {
  port_ = control({{"op", "proxy"}, {"schemes", schemes}})["port"].get<int>();
}

TestProxy::~TestProxy() {
  try {
    control({{"op", "close_proxy"}, {"port", port_}});
  } catch (const std::exception&) {
    // The peers' process ends with the test run anyway.
  }
}

// By address: WinHTTP under Wine takes a proxy of the same name as the server for no proxy at all.
std::string TestProxy::address() const { return "127.0.0.1:" + std::to_string(port_); }

std::vector<TestProxy::Seen> TestProxy::requests() const {
  const auto reply = control({{"op", "proxy_requests"}, {"port", port_}});
  std::vector<Seen> seen;
  for (const auto& request : reply["requests"]) {
    Seen one{request["method"], request["target"], std::nullopt};
    if (request["authorization"].is_string()) one.authorization = request["authorization"];
    seen.push_back(std::move(one));
  }
  return seen;
}

int closed_port() { return control({{"op", "closed_port"}})["port"].get<int>(); }

}  // namespace tindlemarsh::hosted::testing
