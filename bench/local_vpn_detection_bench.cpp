// How long local VPN detection takes on loopback, beside the plain one-after-another probing of
// the same candidates in the same run. Free ports stand in for the fixed port list:
//   nothing_refused   13 closed ports (a refused connect costs nothing on loopback)
//   nothing_dropped   13 ports whose connection attempts go unanswered, as behind a firewall
//   last_port         12 unanswered ports, a SOCKS5 proxy on the last one
//   silent_first      a listener that never speaks, then 12 unanswered ports
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "localvpn/local_proxy_probe.h"
#include "localvpn/local_vpn_detection.h"

namespace {

using quillon::ProbeAnswer;

int listen_loopback(int backlog, std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  ::listen(fd, backlog);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  port = ntohs(address.sin_port);
  return fd;
}

std::uint16_t closed_port() {
  std::uint16_t port = 0;
  ::close(listen_loopback(1, port));
  return port;
}

// A listener whose accept queue is full, so further connection attempts get no answer.
struct DroppedPort {
  std::uint16_t port = 0;
  int listener = -1, queued = -1;
  DroppedPort() {
    listener = listen_loopback(0, port);
    queued = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    ::connect(queued, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  ~DroppedPort() {
    ::close(queued);
    ::close(listener);
  }
};

// Accepts connections; answers a SOCKS5 greeting with 0x05 0x00, or stays silent.
class Listener {
 public:
  explicit Listener(bool speaks_socks5) : speaks_(speaks_socks5) {
    fd_ = listen_loopback(64, port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~Listener() {
    stop_ = true;
    thread_.join();
    for (int fd : accepted_) ::close(fd);
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 20) <= 0) continue;
      const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      accepted_.push_back(fd);
      if (!speaks_) continue;
      char greeting[3];
      if (::recv(fd, greeting, sizeof greeting, MSG_WAITALL) == 3) ::send(fd, "\x05\x00", 2, MSG_NOSIGNAL);
    }
  }

  bool speaks_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<int> accepted_;
  std::thread thread_;
};

struct Scenario {
  std::vector<std::unique_ptr<DroppedPort>> dropped;
  std::unique_ptr<Listener> listener;
  std::vector<std::uint16_t> ports;
};

Scenario make_scenario(const std::string& name) {
  Scenario s;
  if (name == "nothing_refused") {
    for (int i = 0; i < 13; ++i) s.ports.push_back(closed_port());
    return s;
  }
  const int dead = name == "nothing_dropped" ? 13 : 12;
  if (name == "silent_first") {
    s.listener = std::make_unique<Listener>(false);
    s.ports.push_back(s.listener->port());
  }
  for (int i = 0; i < dead; ++i) {
    s.dropped.push_back(std::make_unique<DroppedPort>());
    s.ports.push_back(s.dropped.back()->port);
  }
  if (name == "last_port") {
    s.listener = std::make_unique<Listener>(true);
    s.ports.push_back(s.listener->port());
  }
  return s;
}

void detection(benchmark::State& state, const std::string& name) {
  Scenario s = make_scenario(name);
  const auto runtime = std::filesystem::temp_directory_path() / "quillon-bench-no-runtime";
  for (auto _ : state) {
    auto found = quillon::detect_local_vpn(runtime, quillon::Services{}, s.ports);
    benchmark::DoNotOptimize(found);
  }
}

void one_after_another(benchmark::State& state, const std::string& name) {
  Scenario s = make_scenario(name);
  for (auto _ : state) {
    ProbeAnswer answer = ProbeAnswer::unreachable;
    for (std::uint16_t port : s.ports) {
      answer = quillon::probe_local_proxy("127.0.0.1", port);
      if (answer != ProbeAnswer::unreachable) break;
    }
    benchmark::DoNotOptimize(answer);
  }
}

const bool registered = [] {
  for (const std::string name : {"nothing_refused", "nothing_dropped", "last_port", "silent_first"}) {
    benchmark::RegisterBenchmark(("detection/" + name).c_str(), detection, name)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark(("one_after_another/" + name).c_str(), one_after_another, name)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
  }
  return true;
}();

}  // namespace
