#include <gtest/gtest.h>

#include "hosted/hosted_service_client.h"
#include "hosted/https_client.h"
#include "hosted/test_https_peer.h"
#include "hosted/test_proxy_windows.h"

// Calls through a proxy, as an employer's network makes them: one that lets them through, and
// ones that want to know who is asking.
namespace tindlemarsh::hosted {
namespace {

using testing::TestHttpsPeer;
using testing::TestProxy;

const std::string kKey = "sb_publishable_0123456789abcdefghijklmnopqrstuv";
constexpr const char* kProcedure = "report_desktop_device_status";
constexpr const char* kUnreachable =
    "The enrollment service could not be reached. Check the network and try again.";

std::string call_through(const TestProxy& proxy, const TestHttpsPeer& peer) {
  const HostedServiceClient client(make_service_config(peer.base_url(), kKey),
                                   std::make_shared<const HttpsClient>(
                                       std::string(), TransportLimits{}, proxy.address()));
  const auto result = client.call_procedure(kProcedure, {{"p_platform", "windows"}});
  return result ? "ok " + result->dump() : result.error().display_text();
}

std::vector<std::optional<std::string>> authorizations(const TestProxy& proxy) {
  std::vector<std::optional<std::string>> seen;
  for (const auto& request : proxy.requests()) {
    EXPECT_EQ(request.method, "CONNECT");
    seen.push_back(request.authorization);
  }
  return seen;
}

TEST(ProxySignInTest, AProxyThatLetsTheCallThroughCarriesIt) {
  TestHttpsPeer peer;
  peer.answer(kProcedure, {200, R"({"deviceId":"x"})"});
  TestProxy proxy;
  EXPECT_EQ(call_through(proxy, peer), R"(ok {"deviceId":"x"})");
  const auto seen = proxy.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "localhost:" + peer.base_url().substr(peer.base_url().rfind(':') + 1));
  EXPECT_EQ(peer.requests().size(), 1u);
}

TEST(ProxySignInTest, AProxyThatWantsAPasswordIsNotAnswered) {
  TestHttpsPeer peer;
  peer.answer(kProcedure, {200, "{}"});
  for (const auto& scheme : {"Basic realm=\"corp\"", "Digest realm=\"corp\", nonce=\"1\""}) {
    TestProxy proxy({scheme});
    EXPECT_EQ(call_through(proxy, peer), kUnreachable) << scheme;
    // Asked once, and nothing was offered: no name, no password.
    EXPECT_EQ(authorizations(proxy), std::vector<std::optional<std::string>>{std::nullopt})
        << scheme;
  }
  EXPECT_TRUE(peer.requests().empty());
}

}  // namespace
}  // namespace tindlemarsh::hosted
