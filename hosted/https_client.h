#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace tindlemarsh::hosted {

struct HttpResponse {
  long status = 0;
  std::string body;
};

// Bounds that keep a silent peer from holding a command forever. Generous: a slow but working
// connection always finishes inside them.
struct TransportLimits {
  std::chrono::seconds connect_timeout{30};
  // An exchange that moves less than one byte per second for this long has stalled.
  std::chrono::seconds stall_timeout{60};
  std::chrono::seconds total_timeout{300};
};

// One HTTPS client for the process: TLS verified against the system's trust store (plus one
// extra anchor in development builds), HTTPS only, connections shared between calls. Safe to
// use from several threads at once.
class HttpsClient {
 public:
  // `extra_trust_anchor_file`: a PEM file of certificates trusted beside the system's; empty
  // for none.
  explicit HttpsClient(std::string extra_trust_anchor_file = {}, TransportLimits limits = {});
  HttpsClient(const HttpsClient&) = delete;
  HttpsClient& operator=(const HttpsClient&) = delete;
  ~HttpsClient();

  // A POST of `body`; fails with the transport's own text when no complete response arrived.
  tl::expected<HttpResponse, std::string> post(const std::string& url,
                                               const std::vector<std::string>& headers,
                                               const std::string& body) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tindlemarsh::hosted
