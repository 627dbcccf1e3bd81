/*
 * Exercises the client over a real HttpsClient, mostly against a TestHttpsPeer that gives a
 * prepared Answer for a procedure name and records the requests it received. Results are flattened
 * to strings, so one comparison covers successes and errors alike. The cases run from status
 * mapping and request shape to transport failures, time-outs and the size and depth bounds on
 * replies.
 */
#include "hosted/hosted_service_client.h"

#include <gtest/gtest.h>

#include "hosted/https_client.h"
#include "hosted/reply_json.h"
#include "hosted/test_https_peer.h"

namespace tindlemarsh::hosted {
namespace {

using std::chrono::milliseconds;
using testing::Answer;
using testing::test_certificates;
using testing::TestHttpsPeer;

const std::string kKey = "sb_publishable_0123456789abcdefghijklmnopqrstuv";
// Has to match the display text of service_unreachable() word for word, since these tests tell
// errors apart by their text alone.
constexpr const char* kUnreachable =
    "The enrollment service could not be reached. Check the network and try again.";

// The Linux client reads the test authority from this file as an extra trust anchor; the Windows
// one ignores the argument and relies on the certificate store.
HostedServiceClient client_for(const std::string& base_url, TransportLimits limits = {}) {
  return HostedServiceClient(
      make_service_config(base_url, kKey),
      std::make_shared<const HttpsClient>(test_certificates().authority.string(), limits));
}

// The "ok " prefix keeps a reply from passing for an error text: an empty array becomes "ok []".
std::string outcome(const enrollment::EnrollmentResult<nlohmann::json>& result) {
  return result ? "ok " + result->dump() : result.error().display_text();
}

TEST(HostedServiceClientTest, EveryStatusMapsToItsOutcome) {
  TestHttpsPeer peer;
  const auto client = client_for(peer.base_url());
  // The rows sit on the edges of the mapping: 499 still yields the service's own message while 500
  // does not, and an empty message is passed through while a numeric one gives the fixed text.
  const struct {
    Answer answer;
    std::string expected;
  } cases[] = {
      {{200, R"({"deviceId":"x","extra":[1]})"}, R"(ok {"deviceId":"x","extra":[1]})"},
      {{201, "[]"}, "ok []"},
      {{400, R"({"message":"The claim has expired."})"}, "The claim has expired."},
      {{400, R"({"message":""})"}, ""},
      {{400, R"({"message":5})"}, "The enrollment request was rejected."},
      {{400, R"({"error":"no message member"})"}, "The enrollment request was rejected."},
      {{401, R"(["message"])"}, "The enrollment request was rejected."},
      {{409, "this is not JSON"}, "The enrollment request was rejected."},
      {{409, ""}, "The enrollment request was rejected."},
      {{499, R"({"message":"Too many tries."})"}, "Too many tries."},
      {{500, R"({"message":"Database down"})"}, kUnreachable},
      {{503, R"({"message":"Maintenance"})"}, kUnreachable},
      {{200, "{not json"}, kUnreachable},
      {{200, ""}, kUnreachable},
  };
  for (const auto& c : cases) {
    peer.answer("report_desktop_device_status", c.answer);
    EXPECT_EQ(outcome(client.call_procedure("report_desktop_device_status", {{"p_a", 1}})),
              c.expected)
        << c.answer.status << " " << c.answer.body;
  }
}

TEST(HostedServiceClientTest, SendsTheKeyInBothHeadersAndACompactSortedBody) {
  TestHttpsPeer peer;
  // call_procedure joins the URL parts without touching slashes, so the clean path expected below
  // depends on make_service_config dropping the extra ones.
  const auto client = client_for(peer.base_url() + "///");
  peer.answer("sync_desktop_work_events", {200, "{}"});
  // Listed out of name order on purpose: p_platform comes first here but last in the expected
  // body.
  const nlohmann::json parameters = {
      {"p_platform", "linux"}, {"p_device_token", "secret-token"}, {"p_app_version", "0.1.2"}};
  ASSERT_TRUE(client.call_procedure("sync_desktop_work_events", parameters));

  const auto requests = peer.requests();
  // Fatal on a mismatch, because requests[0] needs an element.
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.path, "/rest/v1/rpc/sync_desktop_work_events");
  EXPECT_EQ(request.body,
            R"({"p_app_version":"0.1.2","p_device_token":"secret-token","p_platform":"linux"})");
  const auto header = [&](const std::string& name) {
    const auto found = request.headers.find(name);
    return found == request.headers.end() ? std::string("<none>") : found->second;
  };
  EXPECT_EQ(header("apikey"), kKey);
  EXPECT_EQ(header("Authorization"), "Bearer " + kKey);
  EXPECT_EQ(header("Content-Type"), "application/json");
  // The device token may travel only in the body, so every header that arrived is searched for it.
  for (const auto& [name, value] : request.headers) {
    EXPECT_EQ(value.find("secret-token"), std::string::npos) << name;
  }
}

TEST(HostedServiceClientTest, TransportFailuresAreUnreachable) {
  TestHttpsPeer untrusted(false);
  EXPECT_EQ(
      outcome(client_for(untrusted.base_url()).call_procedure("report_desktop_device_status", {})),
      kUnreachable);
  // The exchange has to end before a request is written; an empty list shows that neither the key
  // nor the body got through.
  EXPECT_TRUE(untrusted.requests().empty());

  const auto refused = "https://127.0.0.1:" + std::to_string(testing::closed_port());
  EXPECT_EQ(outcome(client_for(refused).call_procedure("report_desktop_device_status", {})),
            kUnreachable);

  // Plain HTTP is never spoken, even when a build is configured with it.
  TestHttpsPeer peer;
  auto plain = peer.base_url();
  // Replaces the five characters of "https" and leaves the host and port alone, so only the scheme
  // can cause the failure.
  plain.replace(0, 5, "http");
  EXPECT_EQ(outcome(client_for(plain).call_procedure("report_desktop_device_status", {})),
            kUnreachable);

  // This status and JSON would give a result by themselves, so the flag set last is what has to
  // spoil the exchange.
  peer.answer(
      "report_desktop_device_status",
      {200, R"({"deviceId":"0f8fad5b-d9cb-469f-a165-70867728950e"})", milliseconds(0), true});
  EXPECT_EQ(outcome(client_for(peer.base_url()).call_procedure("report_desktop_device_status", {})),
            kUnreachable);
}

TEST(HostedServiceClientTest, AStalledExchangeEndsWithinItsBound) {
  TestHttpsPeer peer;
  TransportLimits limits;
  limits.stall_timeout = std::chrono::seconds(1);
  limits.total_timeout = std::chrono::seconds(2);
  // The 2500 ms delay outlasts both the 1 s stall bound and the 2 s total bound. A client that
  // waited it out would receive `{}` and report a result.
  peer.answer("report_desktop_device_status", {200, "{}", milliseconds(2500)});
  EXPECT_EQ(
      outcome(
          client_for(peer.base_url(), limits).call_procedure("report_desktop_device_status", {})),
      kUnreachable);
}

// A JSON object of exactly `bytes` bytes.
std::string padded_object(std::size_t bytes) {
  // The opening takes 8 bytes and the closing 2, so 1048576 bytes need 1048566 fillers. Below 10
  // bytes the unsigned subtraction would wrap.
  const std::string open = R"({"pad":")";
  const std::string close = R"("})";
  return open + std::string(bytes - open.size() - close.size(), 'x') + close;
}

// Arrays nested `depth` deep inside an object that carries `message`: `depth` + 1 levels.
std::string nested_under_message(std::size_t depth) {
  return R"({"message":"Slow down.","x":)" + std::string(depth, '[') + std::string(depth, ']') +
         "}";
}

TEST(HostedServiceClientTest, RepliesPastTheBoundsAreUndecodable) {
  TestHttpsPeer peer;
  const auto client = client_for(peer.base_url());
  const auto deep = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  // Each bound is tried at its limit and one step past it. The two bounds act at different stages
  // for a refusal: one nested too deep arrives whole but cannot be parsed, so it gets the fixed
  // rejection text, while one too large fails in the transport before its status counts, so even a
  // 400 is unreachable.
  const struct {
    const char* what;
    Answer answer;
    std::string expected;
  } cases[] = {
      {"exactly 1 MiB", {200, padded_object(kMaximumReplyBytes)}, "ok"},
      {"one byte more", {200, padded_object(kMaximumReplyBytes + 1)}, kUnreachable},
      {"64 levels", {200, deep(64)}, "ok"},
      {"65 levels", {200, deep(65)}, kUnreachable},
      {"a refusal 64 levels deep", {400, nested_under_message(63)}, "Slow down."},
      {"a refusal 65 levels deep",
       {400, nested_under_message(64)},
       "The enrollment request was rejected."},
      {"a refusal past 1 MiB", {400, padded_object(kMaximumReplyBytes + 1)}, kUnreachable},
  };
  for (const auto& c : cases) {
    peer.answer("report_desktop_device_status", c.answer);
    const auto result = client.call_procedure("report_desktop_device_status", {});
    // Compares a bare "ok" rather than the reply, which would put up to 1 MiB into a failure
    // message.
    EXPECT_EQ(result ? "ok" : result.error().display_text(), c.expected) << c.what;
  }
}

TEST(HostedServiceClientTest, AnOversizedReplyIsNotReadToItsEnd) {
  TestHttpsPeer peer;
  const auto client = client_for(peer.base_url());
  const std::string huge = padded_object(32 * kMaximumReplyBytes);
  // With a declared length the client can refuse before reading any body. A chunked reply declares
  // none, so the count of bytes received has to stop it.
  for (const auto pieces : {Answer::Pieces::WithLength, Answer::Pieces::Chunked}) {
    Answer answer{200, huge};
    answer.pieces = pieces;
    peer.answer("report_desktop_device_status", answer);
    // The peer's counter runs on across calls, so the difference isolates this exchange.
    const auto before = peer.body_bytes_sent();
    const auto result = client.call_procedure("report_desktop_device_status", {});
    EXPECT_EQ(result ? "ok" : result.error().display_text(), kUnreachable);
    // What the connection took before the client hung up: the bound and the socket buffers,
    // a few MiB on loopback.
    EXPECT_LT(peer.body_bytes_sent() - before, huge.size() / 2)
        << (pieces == Answer::Pieces::Chunked ? "chunked" : "with its length");
  }
}

TEST(HostedServiceClientTest, AKeyThatWouldBreakTheHeadersIsNeverSent) {
  TestHttpsPeer peer;
  // Sent as it stands, this key would end its header line early and add X-Injected as another. The
  // peer itself is reachable, so the empty request list points to the check made before the post.
  HostedServiceClient client(
      make_service_config(peer.base_url(), "key\r\nX-Injected: 1"),
      std::make_shared<const HttpsClient>(test_certificates().authority.string()));
  EXPECT_EQ(outcome(client.call_procedure("report_desktop_device_status", {})), kUnreachable);
  EXPECT_TRUE(peer.requests().empty());
}

}  // namespace
}  // namespace tindlemarsh::hosted
