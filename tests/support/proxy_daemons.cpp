/*
 * Starts each proxy in the same order: pick a free port, write a config into the daemon's own
 * folder if the program needs one, start it, then poll the port until it answers. A factory hands
 * the daemon back even when it never answered, so callers check ready() first. The daemon's
 * process record is declared after its folder and so destroyed first, which ends the program
 * before its config and log are deleted.
 */
#include "tests/support/proxy_daemons.h"

#include <chrono>
#include <thread>

#include "tests/support/loopback_peers.h"
#include "tests/support/loopback_sockets.h"

namespace quillon::tests {
namespace {

bool accepts_connections(std::uint16_t port) {
  const sockets::Socket connection = sockets::connect_loopback(port);
  if (connection == sockets::kNoSocket) return false;
  sockets::close_socket(connection);
  return true;
}

}  // namespace

// On POSIX a failed exec only ends the child with code 127, so a missing program shows up here as
// ready_ staying false.
void ProxyDaemon::launch(const std::vector<std::string>& argv) {
  start_process(argv, dir_->path() / "daemon.log");
  // 250 tries with 20 ms pauses wait about 5 seconds at most; the first accepted connection ends
  // the loop.
  for (int i = 0; i < 250 && !ready_; ++i) {
    ready_ = accepts_connections(port_);
    if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

ProxyDaemon ProxyDaemon::microsocks() {
  ProxyDaemon daemon("microsocks", free_loopback_port());
  daemon.launch({"/usr/bin/microsocks", "-i", "127.0.0.1", "-p", std::to_string(daemon.port_)});
  return daemon;
}

ProxyDaemon ProxyDaemon::microsocks_with_password(const std::string& user, const std::string& password) {
  ProxyDaemon daemon("microsocks", free_loopback_port());
  daemon.launch(
      {"/usr/bin/microsocks", "-i", "127.0.0.1", "-p", std::to_string(daemon.port_), "-u", user, "-P", password});
  return daemon;
}

ProxyDaemon ProxyDaemon::microsocks_as_user(unsigned uid) {
  ProxyDaemon daemon("microsocks", free_loopback_port());
  const std::string id = std::to_string(uid);
  // setpriv changes the ids and then execs microsocks in the same process, so the recorded pid is
  // the proxy's own. The group id takes the user's number: uid 1000 gives --reuid=1000
  // --regid=1000.
  daemon.launch({"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "/usr/bin/microsocks", "-i",
                 "127.0.0.1", "-p", std::to_string(daemon.port_)});
  return daemon;
}

ProxyDaemon ProxyDaemon::dante() {
  ProxyDaemon daemon("danted", free_loopback_port());
  const auto config = daemon.dir_->path() / "danted.conf";
  // Logging to stderr puts dante's messages in daemon.log. The socks rule lets clients reach
  // loopback targets only.
  write_file(config,
             "logoutput: stderr\n"
             "internal: 127.0.0.1 port = " +
                 std::to_string(daemon.port_) +
                 "\n"
                 "external: 127.0.0.1\n"
                 "socksmethod: none\n"
                 "clientmethod: none\n"
                 "user.privileged: root\n"
                 "user.unprivileged: nobody\n"
                 "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                 "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 }\n");
  daemon.launch({"/usr/sbin/danted", "-f", config.string(), "-p", (daemon.dir_->path() / "danted.pid").string()});
  return daemon;
}

// Tunnels are allowed to any port (no ConnectPort line), for clients on 127.0.0.1 only.
ProxyDaemon ProxyDaemon::tinyproxy() {
  ProxyDaemon daemon("tinyproxy", free_loopback_port());
  const auto config = daemon.dir_->path() / "tinyproxy.conf";
  write_file(config, "Port " + std::to_string(daemon.port_) +
                         "\n"
                         "Listen 127.0.0.1\n"
                         "Timeout 10\n"
                         "Allow 127.0.0.1\n"
                         "MaxClients 16\n"
                         "DisableViaHeader Yes\n");
  // -d keeps tinyproxy in the foreground, so the process started here stays the one to end.
  daemon.launch({"/usr/bin/tinyproxy", "-d", "-c", config.string()});
  return daemon;
}

}  // namespace quillon::tests
