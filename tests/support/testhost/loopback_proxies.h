#pragma once
// Real proxies from Debian on loopback for tests: tinyproxy (HTTP) and microsocks (SOCKS5). Each
// binds its outgoing connections to its own loopback address, so a stand-in server can tell from
// the peer address which proxy carried a request.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_env.h"
#include "tests/support/testhost/helper_process.h"

namespace quillon::tests {

// Clears every proxy variable of the environment (both spellings, and no_proxy) for its scope,
// so a test's requests go where the test says whatever the machine's environment holds.
class NoProxyEnvironment {
 public:
  NoProxyEnvironment();

 private:
  std::vector<std::unique_ptr<ScopedEnv>> cleared_;
};

class TinyProxy {
 public:
  // Listens on 127.0.0.1:port (a free one when 0); connects out from `outgoing`.
  // Throws when it does not come up.
  explicit TinyProxy(std::uint16_t port = 0, std::string outgoing = "127.0.0.3");
  std::uint16_t port() const { return port_; }
  const std::string& outgoing() const { return outgoing_; }
  HelperProcess& process() { return *process_; }

 private:
  TempDir dir_;
  std::uint16_t port_;
  std::string outgoing_;
  std::unique_ptr<HelperProcess> process_;
};

class MicroSocks {
 public:
  explicit MicroSocks(std::uint16_t port = 0, std::string outgoing = "127.0.0.2");
  std::uint16_t port() const { return port_; }
  const std::string& outgoing() const { return outgoing_; }

 private:
  std::uint16_t port_;
  std::string outgoing_;
  std::unique_ptr<HelperProcess> process_;
};

}  // namespace quillon::tests
