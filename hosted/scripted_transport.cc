/*
 * Answers requests from a table keyed by exact address. GET and POST alike go through exchange,
 * which logs the request, looks up the address and makes the reply; one mutex guards both table
 * and log.
 */
#include "hosted/scripted_transport.h"

#include <utility>

namespace tindlemarsh::hosted::testing {

void ScriptedTransport::answer(const std::string& url, Reply reply) {
  // The function keeps its own copy and returns a fresh one on each call, so the same answer can
  // be given repeatedly.
  respond(url, [reply = std::move(reply)](const std::string&) { return reply; });
}

void ScriptedTransport::respond(const std::string& url,
                                std::function<Reply(const std::string& body)> make) {
  std::lock_guard lock(mutex_);
  script_[url] = std::move(make);
}

std::vector<ScriptedTransport::Request> ScriptedTransport::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

tl::expected<HttpResponse, std::string> ScriptedTransport::post(
    const std::string& url, const std::vector<std::string>& headers, const std::string& body,
    std::size_t body_limit) const {
  return exchange({"POST", url, headers, body}, body_limit);
}

tl::expected<HttpResponse, std::string> ScriptedTransport::get(const std::string& url,
                                                               std::size_t body_limit) const {
  return exchange({"GET", url, {}, {}}, body_limit);
}

tl::expected<HttpResponse, std::string> ScriptedTransport::get_into(const std::string& url,
                                                                    std::size_t body_limit,
                                                                    const BodySink& sink) const {
  // The limit is applied to the whole body here, so one that is too large fails before the sink
  // sees any piece.
  auto response = exchange({"GET", url, {}, {}}, body_limit);
  if (!response) return response;
  constexpr std::size_t kPiece = 64 * 1024;
  const std::string_view body = response->body;
  // The last piece is whatever remains: 150000 bytes arrive as 65536, 65536 and 18928. An empty
  // body never calls the sink.
  for (std::size_t at = 0; at < body.size(); at += kPiece) {
    if (!sink(body.substr(at, kPiece))) {
      return tl::unexpected(std::string("the receiver refused the body"));
    }
  }
  response->body.clear();
  return response;
}

tl::expected<HttpResponse, std::string> ScriptedTransport::exchange(Request request,
                                                                    std::size_t body_limit) const {
  // Copied under the lock but called after it is released, so a scripted function may itself use
  // this transport without a deadlock.
  std::function<Reply(const std::string&)> make;
  {
    std::lock_guard lock(mutex_);
    // Logged before the lookup, so requests that end in 404 or a scripted failure are listed too.
    requests_.push_back(request);
    if (const auto found = script_.find(request.url); found != script_.end()) make = found->second;
  }
  if (!make) return HttpResponse{404, {}};
  Reply reply = make(request.body);
  if (reply.failure) return tl::unexpected(*reply.failure);
  // A body of exactly the limit still passes.
  if (reply.body.size() > body_limit) return tl::unexpected(std::string("The reply is too large."));
  return HttpResponse{reply.status, std::move(reply.body)};
}

}  // namespace tindlemarsh::hosted::testing
