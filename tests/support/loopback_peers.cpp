#include "tests/support/loopback_peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace quillon::tests {
namespace {

int loopback_listener(int backlog, std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

std::uint16_t free_loopback_port() {
  std::uint16_t port = 0;
  ::close(loopback_listener(1, port));
  return port;
}

PeerConnection::PeerConnection(int fd, std::string& transcript, std::mutex& lock)
    : fd_(fd), transcript_(transcript), lock_(lock) {
  timeval limit{10, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

std::string PeerConnection::read(std::size_t n) {
  std::string bytes;
  while (bytes.size() < n) {
    char buffer[512];
    const ssize_t got = ::recv(fd_, buffer, std::min(sizeof buffer, n - bytes.size()), 0);
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  std::lock_guard guard(lock_);
  transcript_ += bytes;
  return bytes;
}

std::string PeerConnection::read_socks_connect() {
  std::string head = read(4);
  if (head.size() < 4) return head;
  const auto type = static_cast<unsigned char>(head[3]);
  if (type == 0x01) return head + read(6);
  if (type == 0x04) return head + read(18);
  std::string length = read(1);
  if (length.empty()) return head;
  return head + length + read(static_cast<unsigned char>(length[0]) + 2u);
}

bool PeerConnection::write(std::string_view bytes) {
  return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

void PeerConnection::hold_until_closed() {
  char buffer[256];
  while (::recv(fd_, buffer, sizeof buffer, 0) > 0) {
  }
}

ScriptedPeer::ScriptedPeer(PeerScript script) : script_(std::move(script)) {
  listener_ = loopback_listener(16, port_);
  acceptor_ = std::thread([this] { accept_loop(); });
}

ScriptedPeer::~ScriptedPeer() {
  stopping_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard guard(lock_);
    for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
  }
  finish();
  for (int fd : connections_) ::close(fd);
  ::close(listener_);
}

void ScriptedPeer::finish() {
  stopping_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  for (auto& worker : workers_)
    if (worker.joinable()) worker.join();
}

std::vector<std::string> ScriptedPeer::transcripts() {
  std::lock_guard guard(lock_);
  std::vector<std::string> copy;
  for (const auto& text : transcripts_) copy.push_back(*text);
  return copy;
}

void ScriptedPeer::accept_loop() {
  for (;;) {
    const bool last_sweep = stopping_;
    pollfd ready{listener_, POLLIN, 0};
    const int fd =
        ::poll(&ready, 1, last_sweep ? 0 : 50) > 0 ? ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    if (fd < 0) {
      if (last_sweep) return;
      continue;
    }
    std::lock_guard guard(lock_);
    connections_.push_back(fd);
    transcripts_.push_back(std::make_unique<std::string>());
    ++accepted_;
    std::string& transcript = *transcripts_.back();
    workers_.emplace_back([this, fd, &transcript] {
      PeerConnection connection(fd, transcript, lock_);
      script_(connection);
      ::shutdown(fd, SHUT_RDWR);
    });
  }
}

UnansweringPort::UnansweringPort() {
  listener_ = loopback_listener(0, port_);
  // With a backlog of 0 the queue holds one connection; once it is taken, new attempts are dropped.
  queued_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port_);
  if (::connect(queued_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("cannot fill the accept queue");
}

UnansweringPort::~UnansweringPort() {
  ::close(queued_);
  ::close(listener_);
}

PeerScript socks5_greeting_answer(std::string answer) {
  return [answer](PeerConnection& c) {
    c.read(3);
    c.write(answer);
    c.hold_until_closed();
  };
}

PeerScript socks5_peer() { return socks5_greeting_answer(std::string("\x05\x00", 2)); }

PeerScript silent_peer() {
  return [](PeerConnection& c) { c.hold_until_closed(); };
}

PeerScript closing_peer() {
  return [](PeerConnection&) {};
}

}  // namespace quillon::tests
