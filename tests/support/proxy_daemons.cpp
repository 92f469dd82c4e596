#include "tests/support/proxy_daemons.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/loopback_peers.h"

namespace quillon::tests {
namespace {

bool accepts_connections(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// Starts the program in a process group of its own, so the helpers it forks end with it. Only
// async-signal-safe calls run between fork and exec: this test process has other threads.
pid_t spawn_group(const std::vector<std::string>& argv, const std::filesystem::path& log) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const std::string log_path = log.string();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const int out = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ::dup2(out, 1);
  ::dup2(out, 2);
  ::execv(args[0], args.data());
  ::_exit(127);
}

}  // namespace

ProxyDaemon::ProxyDaemon(std::string name, std::uint16_t port)
    : name_(std::move(name)), port_(port), dir_(std::make_unique<TempDir>()) {}

ProxyDaemon::ProxyDaemon(ProxyDaemon&& other) noexcept
    : name_(std::move(other.name_)),
      port_(other.port_),
      group_(other.group_),
      ready_(other.ready_),
      dir_(std::move(other.dir_)) {
  other.group_ = -1;
}

// The group leader is reaped only after the whole group has been ended, so the group id cannot
// be taken by another process meanwhile.
ProxyDaemon::~ProxyDaemon() {
  if (group_ <= 0) return;
  ::kill(-group_, SIGTERM);
  siginfo_t info{};
  for (int i = 0; i < 100; ++i) {
    info.si_pid = 0;
    if (::waitid(P_PID, group_, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == group_) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(-group_, SIGKILL);
  ::waitpid(group_, nullptr, 0);
}

void ProxyDaemon::launch(const std::vector<std::string>& argv) {
  group_ = spawn_group(argv, dir_->path() / "daemon.log");
  ::setpgid(group_, group_);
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

ProxyDaemon ProxyDaemon::dante() {
  ProxyDaemon daemon("danted", free_loopback_port());
  const auto config = daemon.dir_->path() / "danted.conf";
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
  daemon.launch({"/usr/bin/tinyproxy", "-d", "-c", config.string()});
  return daemon;
}

}  // namespace quillon::tests
