#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "hosted/https_transport.h"

namespace tindlemarsh::hosted {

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
// use from several threads at once. A response body is wiped when it is dropped on failure and
// whenever it outgrows its buffer, since a reply can carry a secret.
class HttpsClient final : public HttpsTransport {
 public:
  // `extra_trust_anchor_file`: a PEM file of certificates trusted beside the system's; empty
  // for none. `proxy`: "host:port" of a proxy that takes the place of the system's settings, for
  // tests; empty (as the program always leaves it) for the system's own.
  explicit HttpsClient(std::string extra_trust_anchor_file = {}, TransportLimits limits = {},
                       std::string proxy = {});
  HttpsClient(const HttpsClient&) = delete;
  HttpsClient& operator=(const HttpsClient&) = delete;
  ~HttpsClient() override;

  tl::expected<HttpResponse, std::string> post(
      const std::string& url, const std::vector<std::string>& headers, const std::string& body,
      std::size_t body_limit = kNoBodyLimit) const override;
  tl::expected<HttpResponse, std::string> get(const std::string& url,
                                              std::size_t body_limit = kNoBodyLimit) const override;
  tl::expected<HttpResponse, std::string> get_into(const std::string& url, std::size_t body_limit,
                                                   const BodySink& sink) const override;

  // For the end of the process: every exchange of every client in flight stops within about a
  // second, and every later one fails at once. Cannot be undone. Safe from any thread.
  static void cancel_all();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tindlemarsh::hosted
