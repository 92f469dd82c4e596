/*
 * Runs scripted TCP peers on loopback. ScriptedPeer's accept thread gives each connection a
 * worker, which runs the script on a PeerConnection and records what it reads. One mutex guards
 * the connection list and the transcripts shared by these threads, and shutdown ends the accept
 * thread before the workers, because only that thread adds workers.
 */
#include "tests/support/loopback_peers.h"

#include <stdexcept>

namespace quillon::tests {

using namespace std::chrono_literals;

// Port 0 lets the system choose, and the choice is written back to port. Nothing reserves it after
// the close.
std::uint16_t free_loopback_port() {
  std::uint16_t port = 0;
  sockets::close_socket(sockets::listen_loopback(1, port));
  return port;
}

PeerConnection::PeerConnection(sockets::Socket socket, std::string& transcript, std::mutex& lock)
    : socket_(socket), transcript_(transcript), lock_(lock) {
  sockets::set_receive_timeout(socket_, 10s);
}

std::string PeerConnection::read(std::size_t n) {
  std::string bytes;
  while (bytes.size() < n) {
    char buffer[512];
    // Never asks for more than is still missing: for n = 600 at most 512 bytes, then the rest, so
    // later bytes stay in the socket for the next read.
    const long got = sockets::receive(socket_, buffer, std::min(sizeof buffer, n - bytes.size()));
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
  // The fourth byte is the address type. An IPv4 address and port take 4 + 2 bytes, IPv6 takes 16
  // + 2; any other type is read as a length byte, the name and 2 port bytes, so an 11-letter name
  // makes 4 + 1 + 13 = 18 bytes.
  const auto type = static_cast<unsigned char>(head[3]);
  if (type == 0x01) return head + read(6);
  if (type == 0x04) return head + read(18);
  std::string length = read(1);
  if (length.empty()) return head;
  return head + length + read(static_cast<unsigned char>(length[0]) + 2u);
}

bool PeerConnection::write(std::string_view bytes) { return sockets::send_all(socket_, bytes); }

void PeerConnection::hold_until_closed() {
  char buffer[256];
  // What arrives here is dropped and not added to the transcript. The receive time-out ends the
  // loop too.
  while (sockets::receive(socket_, buffer, sizeof buffer) > 0) {
  }
}

ScriptedPeer::ScriptedPeer(PeerScript script) : script_(std::move(script)) {
  listener_ = sockets::listen_loopback(16, port_);
  // Started last, because the thread uses listener_ at once.
  acceptor_ = std::thread([this] { accept_loop(); });
}

ScriptedPeer::~ScriptedPeer() {
  stopping_ = true;
  // Once the acceptor has ended, connections_ no longer grows. Shutting the connections down then
  // wakes scripts blocked in a read, so finish() need not wait for their time-outs.
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard guard(lock_);
    for (const sockets::Socket connection : connections_) sockets::shutdown_both(connection);
  }
  finish();
  // Closed only after the workers are joined; otherwise the system could reuse a descriptor number
  // that a script still holds.
  for (const sockets::Socket connection : connections_) sockets::close_socket(connection);
  sockets::close_socket(listener_);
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
    // Read before the accept, so after a stop request at least one sweep runs without waiting. The
    // loop returns only when such a sweep finds the queue empty.
    const bool last_sweep = stopping_;
    const sockets::Socket connection = sockets::accept_within(listener_, last_sweep ? 0ms : 50ms);
    if (connection == sockets::kNoSocket) {
      if (last_sweep) return;
      continue;
    }
    std::lock_guard guard(lock_);
    connections_.push_back(connection);
    // Held by pointer so that the worker's reference stays valid when the vector grows.
    transcripts_.push_back(std::make_unique<std::string>());
    ++accepted_;
    std::string& transcript = *transcripts_.back();
    workers_.emplace_back([this, connection, &transcript] {
      PeerConnection peer(connection, transcript, lock_);
      script_(peer);
      // Only shut down here: the descriptor stays in connections_ for the destructor to close.
      sockets::shutdown_both(connection);
    });
  }
}

UnansweringPort::UnansweringPort() {
  listener_ = sockets::listen_loopback(0, port_);
  // With a backlog of 0 the queue holds one connection; once it is taken, new attempts are dropped.
  queued_ = sockets::connect_loopback(port_);
  if (queued_ == sockets::kNoSocket) throw std::runtime_error("cannot fill the accept queue");
}

UnansweringPort::~UnansweringPort() {
  sockets::close_socket(queued_);
  sockets::close_socket(listener_);
}

PeerScript socks5_greeting_answer(std::string answer) {
  return [answer](PeerConnection& c) {
    // Version, method count and one method: the length of a greeting that offers a single method.
    c.read(3);
    c.write(answer);
    c.hold_until_closed();
  };
}

// The length is given because the literal contains a zero byte, where the string would otherwise
// end.
PeerScript socks5_peer() { return socks5_greeting_answer(std::string("\x05\x00", 2)); }

PeerScript silent_peer() {
  return [](PeerConnection& c) { c.hold_until_closed(); };
}

PeerScript closing_peer() {
  // An empty script closes at once because the worker shuts the connection down when the script
  // returns.
  return [](PeerConnection&) {};
}

}  // namespace quillon::tests
