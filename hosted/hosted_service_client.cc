/*
 * Turns one procedure call into one HTTPS POST and folds what comes back into JSON or an
 * EnrollmentError. Checks that need no network run first; then the body is serialized, posted and
 * wiped, and the status decides whether the reply is parsed as a result or searched for a refusal
 * message. Transport failures, statuses from 500 up and successes that do not parse all end as the
 * same unreachable error.
 */
#include "hosted/hosted_service_client.h"

#include "hosted/reply_json.h"
#include "platform/secure_memory.h"

namespace tindlemarsh::hosted {
namespace {

using enrollment::EnrollmentError;

constexpr std::string_view kProcedurePath = "/rest/v1/rpc/";

// CR or LF ends a header line, so a value holding either would spill into another one.
bool is_header_safe(std::string_view value) {
  return value.find_first_of("\r\n") == std::string_view::npos;
}

}  // namespace

enrollment::EnrollmentResult<nlohmann::json> HostedServiceClient::call_procedure(
    std::string_view procedure, const nlohmann::json& parameters) const {
  if (!config_) return tl::unexpected(EnrollmentError::not_configured());
  const auto& key = config_->publishable_key;
  // A key that would break the header lines cannot be sent.
  if (!is_header_safe(key)) return tl::unexpected(EnrollmentError::service_unreachable());

  const std::string url = config_->base_url + std::string(kProcedurePath) + std::string(procedure);
  const std::vector<std::string> headers = {
      "apikey: " + key,
      "Authorization: Bearer " + key,
      "Content-Type: application/json",
  };
  // nlohmann::json keeps object members sorted by name: the order the procedures expect.
  std::string body = parameters.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

  // Both texts may hold a device token: each is wiped as soon as it has served.
  auto response = http_->post(url, headers, body, kMaximumReplyBytes);
  // Done before the result is looked at, so a failed post clears the body too.
  platform::secure_zero(body);
  if (!response) return tl::unexpected(EnrollmentError::service_unreachable());
  if (response->status < 200 || response->status > 299) {
    // Built before the wipe, because rejection_error still has to read the body.
    auto error = rejection_error(response->status, response->body);
    platform::secure_zero(response->body);
    return tl::unexpected(std::move(error));
  }
  auto reply = parse_reply(response->body);
  platform::secure_zero(response->body);
  if (reply.is_discarded()) return tl::unexpected(EnrollmentError::service_unreachable());
  return reply;
}

EnrollmentError rejection_error(long status, const std::string& body) {
  if (status >= 500) return EnrollmentError::service_unreachable();
  const auto reply = parse_reply(body);
  if (reply.is_object()) {
    auto message = reply.find("message");
    // An empty string still counts as a message and is passed on; a number such as 5 does not.
    if (message != reply.end() && message->is_string()) {
      return EnrollmentError::service(message->get<std::string>());
    }
  }
  return EnrollmentError::service("The enrollment request was rejected.");
}

}  // namespace tindlemarsh::hosted
