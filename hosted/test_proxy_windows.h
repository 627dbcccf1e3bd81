#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tindlemarsh::hosted::testing {

// A plain HTTP proxy on localhost that scripted_peer.py runs for the Windows tests: it tunnels
// every CONNECT to the named localhost port or, given schemes, answers every CONNECT with 407 and
// one Proxy-Authenticate header per scheme.
class TestProxy {
 public:
  struct Seen {
    std::string method;
    std::string target;
    std::optional<std::string> authorization;
  };

  explicit TestProxy(std::vector<std::string> schemes = {});
  TestProxy(const TestProxy&) = delete;
  TestProxy& operator=(const TestProxy&) = delete;
  ~TestProxy();

  // "127.0.0.1:PORT", as a client names its proxy.
  std::string address() const;
  std::vector<Seen> requests() const;

 private:
  int port_ = 0;
};

}  // namespace tindlemarsh::hosted::testing
