#pragma once
// Real proxies from Debian, started on a free loopback port for one test and ended with it:
// microsocks (SOCKS5, with or without a password), dante (SOCKS5) and tinyproxy (HTTP CONNECT).
// They are Linux programs; a test under Wine has them started by the host broker.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_env.h"

namespace quillon::tests {

class ProxyDaemon {
 public:
  static ProxyDaemon microsocks();
  static ProxyDaemon microsocks_with_password(const std::string& user, const std::string& password);
  // microsocks run as another user (Linux, started by root): what another local user could open.
  static ProxyDaemon microsocks_as_user(unsigned uid);
  static ProxyDaemon dante();
  static ProxyDaemon tinyproxy();

  ProxyDaemon(ProxyDaemon&& other) noexcept;
  ProxyDaemon& operator=(ProxyDaemon&&) = delete;
  ~ProxyDaemon();

  std::uint16_t port() const { return port_; }
  // Whether it accepted connections within a few seconds of its start.
  bool ready() const { return ready_; }
  const std::string& name() const { return name_; }
  // The name the platform's lookup of a port's listening process gives this daemon: its own on
  // Linux; none under Wine, where a Linux program is no Windows process.
  std::optional<std::string> listener_name() const;
  // Whether the platform can read who owns the daemon's listener: yes on Linux; not under Wine,
  // where a Linux program's listener belongs to no Windows process.
  bool listener_owner_known() const;

 private:
  struct Process;  // the platform's record of the running daemon

  ProxyDaemon(std::string name, std::uint16_t port);
  void launch(const std::vector<std::string>& argv);
  // Starts the program with its output in `log` into process_; the process ends with the record.
  void start_process(const std::vector<std::string>& argv, const std::filesystem::path& log);

  std::string name_;
  std::uint16_t port_ = 0;
  bool ready_ = false;
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<Process> process_;
};

}  // namespace quillon::tests
