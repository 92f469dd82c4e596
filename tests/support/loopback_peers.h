#pragma once
// Loopback stand-ins for the odd proxies: a listener on 127.0.0.1 whose every accepted
// connection runs a small script on its own thread, and a listener that never accepts.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "tests/support/loopback_sockets.h"

namespace quillon::tests {

// A port on 127.0.0.1 that was free a moment ago.
std::uint16_t free_loopback_port();

// One accepted connection as its script sees it. Every read gives up after ten seconds, so a
// script never outlives its test for long.
class PeerConnection {
 public:
  explicit PeerConnection(sockets::Socket socket, std::string& transcript, std::mutex& lock);
  // Reads exactly n bytes (fewer when the client closes); they are added to the transcript.
  std::string read(std::size_t n);
  // Reads the rest of a SOCKS5 CONNECT request after its first four bytes.
  std::string read_socks_connect();
  // False once the client is gone.
  bool write(std::string_view bytes);
  // Waits until the client closes the connection.
  void hold_until_closed();

 private:
  sockets::Socket socket_;
  std::string& transcript_;
  std::mutex& lock_;
};

using PeerScript = std::function<void(PeerConnection&)>;

class ScriptedPeer {
 public:
  explicit ScriptedPeer(PeerScript script);
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  std::uint16_t port() const { return port_; }
  // Stops accepting (after taking what is queued) and waits until every script has ended; call
  // it once the client has closed its connections, before reading accepted() or transcripts().
  void finish();
  int accepted() const { return accepted_.load(); }
  // The bytes each accepted connection received, in accept order.
  std::vector<std::string> transcripts();

 private:
  void accept_loop();

  PeerScript script_;
  sockets::Socket listener_ = sockets::kNoSocket;
  std::uint16_t port_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<bool> stopping_{false};
  std::mutex lock_;
  std::vector<sockets::Socket> connections_;
  std::vector<std::unique_ptr<std::string>> transcripts_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

// A listener on 127.0.0.1 with a full accept queue: further connection attempts get no answer,
// like an address behind a firewall that drops packets.
class UnansweringPort {
 public:
  UnansweringPort();
  ~UnansweringPort();
  std::uint16_t port() const { return port_; }

 private:
  sockets::Socket listener_ = sockets::kNoSocket;
  sockets::Socket queued_ = sockets::kNoSocket;
  std::uint16_t port_ = 0;
};

// Common scripts.
PeerScript socks5_greeting_answer(std::string answer);  // answers the greeting, then holds
PeerScript socks5_peer();                               // answers the greeting with 0x05 0x00
PeerScript silent_peer();                               // accepts and says nothing
PeerScript closing_peer();                              // closes at once

// Runs a coroutine to its end on a private event loop, giving up after the limit.
template <class T>
T run_coroutine(std::function<asio::awaitable<T>()> make, std::chrono::seconds limit = std::chrono::seconds(30)) {
  asio::io_context io;
  std::optional<T> result;
  asio::co_spawn(io, make(), [&](std::exception_ptr error, T value) {
    if (error) std::rethrow_exception(error);
    result = std::move(value);
  });
  io.run_for(limit);
  if (!result) throw std::runtime_error("the coroutine did not finish in time");
  return std::move(*result);
}

}  // namespace quillon::tests
