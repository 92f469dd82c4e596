#pragma once
// Real proxies from Debian, started on a free loopback port for one test and ended with it:
// microsocks (SOCKS5, with or without a password), dante (SOCKS5) and tinyproxy (HTTP CONNECT).

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_env.h"

namespace quillon::tests {

class ProxyDaemon {
 public:
  static ProxyDaemon microsocks();
  static ProxyDaemon microsocks_with_password(const std::string& user, const std::string& password);
  static ProxyDaemon dante();
  static ProxyDaemon tinyproxy();

  ProxyDaemon(ProxyDaemon&& other) noexcept;
  ProxyDaemon& operator=(ProxyDaemon&&) = delete;
  ~ProxyDaemon();

  std::uint16_t port() const { return port_; }
  // Whether it accepted connections within a few seconds of its start.
  bool ready() const { return ready_; }
  const std::string& name() const { return name_; }

 private:
  ProxyDaemon(std::string name, std::uint16_t port);
  void launch(const std::vector<std::string>& argv);

  std::string name_;
  std::uint16_t port_ = 0;
  pid_t group_ = -1;
  bool ready_ = false;
  std::unique_ptr<TempDir> dir_;
};

}  // namespace quillon::tests
