#pragma once
// TCP steps on Asio coroutines, each bounded by its own deadline. Failures are values: a step
// answers what happened (done, timed out, or the system's error), never an exception.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <asio/ip/tcp.hpp>

namespace quillon {

using Millis = std::chrono::milliseconds;
using tcp = asio::ip::tcp;

struct ConnectOutcome {
  std::optional<tcp::socket> socket;  // set when connected
  bool timed_out = false;
  std::error_code error;  // the system's error when neither connected nor timed out
};

struct ReadOutcome {
  std::size_t size = 0;
  bool timed_out = false;
  std::error_code error;
  bool ok() const { return !timed_out && !error; }
};

// A host text as the resolver takes it: brackets around an IPv6 literal are dropped.
std::string_view unbracketed(std::string_view host);

// The addresses of host:port in the resolver's order, without a time limit. An IP literal is
// taken as it is.
asio::awaitable<std::vector<tcp::endpoint>> resolve_all(std::string host, std::uint16_t port, std::error_code& error);

// Tries the addresses in turn, all within the limit.
asio::awaitable<ConnectOutcome> connect_within(std::vector<tcp::endpoint> endpoints, Millis limit);

// Resolves host:port and tries every address in turn; resolving and connecting share the limit.
asio::awaitable<ConnectOutcome> connect_within(std::string host, std::uint16_t port, Millis limit);

// Fills the whole buffer, within the limit.
asio::awaitable<ReadOutcome> read_exactly_within(tcp::socket& socket, asio::mutable_buffer buffer, Millis limit);

// One read of what has arrived (at least one byte), within the limit.
asio::awaitable<ReadOutcome> read_once_within(tcp::socket& socket, asio::mutable_buffer buffer, Millis limit);

// Writes the whole buffer; without a limit when none is given.
asio::awaitable<std::error_code> write_all(tcp::socket& socket, asio::const_buffer bytes,
                                           std::optional<Millis> limit = std::nullopt);

// Closes the socket, ignoring errors.
void close_quietly(tcp::socket& socket);

}  // namespace quillon
