#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace tindlemarsh::hosted {

struct HttpResponse {
  long status = 0;
  std::string body;
};

// How the program reaches an HTTPS peer: the hosted service and the release channel. The real
// one is HttpsClient; tests script one of their own. Safe to use from several threads at once.
class HttpsTransport {
 public:
  static constexpr std::size_t kNoBodyLimit = static_cast<std::size_t>(-1);

  virtual ~HttpsTransport() = default;

  // A POST of `body`; fails with the transport's own text when no complete response arrived or
  // its body would grow past `body_limit` bytes.
  virtual tl::expected<HttpResponse, std::string> post(
      const std::string& url, const std::vector<std::string>& headers, const std::string& body,
      std::size_t body_limit = kNoBodyLimit) const = 0;

  // A GET of `url`, following redirects to HTTPS addresses only; fails with the transport's own
  // text when no complete response arrived or its body would grow past `body_limit` bytes.
  virtual tl::expected<HttpResponse, std::string> get(
      const std::string& url, std::size_t body_limit = kNoBodyLimit) const = 0;

  // Takes each piece of a body as it arrives; false stops the exchange.
  using BodySink = std::function<bool(std::string_view piece)>;

  // The same GET, for a body too large to hold: each piece goes to `sink` as it arrives and the
  // response's body stays empty. Fails as above, and when the sink refuses a piece.
  virtual tl::expected<HttpResponse, std::string> get_into(const std::string& url,
                                                           std::size_t body_limit,
                                                           const BodySink& sink) const = 0;
};

}  // namespace tindlemarsh::hosted
