#include <gtest/gtest.h>

#include <iostream>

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
  const HostedServiceClient client(
      make_service_config(peer.base_url(), kKey),
      std::make_shared<const HttpsClient>(std::string(), TransportLimits{}, proxy.address()));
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

// A proxy that never lets the call through: asked once more at most, with the user's own logon
// for the schemes that take one and nothing at all for those that need a password; the call
// then fails as any unreachable service does.
TEST(ProxySignInTest, AProxyThatKeepsAskingIsAnsweredOnceAtMostThenTheServiceIsUnreachable) {
  TestHttpsPeer peer;
  peer.answer(kProcedure, {200, "{}"});
  const struct {
    std::vector<std::string> schemes;
    bool logon_offered;
  } cases[] = {
      {{"Negotiate", "NTLM"}, true},
      {{"NTLM"}, true},
      {{"Basic realm=\"corp\""}, false},
      {{"Digest realm=\"corp\", nonce=\"1\""}, false},
  };
  for (const auto& c : cases) {
    const auto& name = c.schemes.front();
    TestProxy proxy(c.schemes);
    EXPECT_EQ(call_through(proxy, peer), kUnreachable) << name;
    const auto seen = authorizations(proxy);
    ASSERT_FALSE(seen.empty()) << name;
    EXPECT_LE(seen.size(), c.logon_offered ? 2u : 1u) << name;
    EXPECT_EQ(seen.front(), std::nullopt) << name;
    // What the system offered in the user's name, if anything, for the report of the run.
    std::cout << "[ proxy    ] " << name << ": " << seen.size() << " CONNECT"
              << (seen.size() < 2 ? ", no second one"
                  : seen.back()
                      ? ", the second with " + seen.back()->substr(0, seen.back()->find(' '))
                      : std::string(", the second with no credentials"))
              << "\n";
  }
  EXPECT_TRUE(peer.requests().empty());
}

}  // namespace
}  // namespace tindlemarsh::hosted
