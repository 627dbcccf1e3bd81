#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hosted/https_transport.h"

namespace tindlemarsh::hosted::testing {

// A transport that answers from a script inside the test process: no network and no TLS, so
// that what the program decides from a reply is tested the same way on every system.
class ScriptedTransport final : public HttpsTransport {
 public:
  struct Reply {
    long status = 200;
    std::string body;
    // When set, the exchange fails with this text instead (an unreachable peer).
    std::optional<std::string> failure{};
  };
  struct Request {
    std::string method;
    std::string url;
    std::vector<std::string> headers;
    std::string body;
  };

  // Answers every request to exactly this address this way until changed; any other address
  // gets 404.
  void answer(const std::string& url, Reply reply);
  // Answers every request to this address from what was sent.
  void respond(const std::string& url, std::function<Reply(const std::string& body)> make);
  std::vector<Request> requests() const;

  tl::expected<HttpResponse, std::string> post(
      const std::string& url, const std::vector<std::string>& headers, const std::string& body,
      std::size_t body_limit = kNoBodyLimit) const override;
  tl::expected<HttpResponse, std::string> get(const std::string& url,
                                              std::size_t body_limit = kNoBodyLimit) const override;
  // Hands the scripted body to the sink in pieces of 64 KiB.
  tl::expected<HttpResponse, std::string> get_into(const std::string& url, std::size_t body_limit,
                                                   const BodySink& sink) const override;

 private:
  tl::expected<HttpResponse, std::string> exchange(Request request, std::size_t body_limit) const;

  mutable std::mutex mutex_;
  std::map<std::string, std::function<Reply(const std::string&)>> script_;
  mutable std::vector<Request> requests_;
};

}  // namespace tindlemarsh::hosted::testing
