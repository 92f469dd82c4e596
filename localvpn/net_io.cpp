/*
 * Races each TCP operation against a steady timer and folds the winner into a plain outcome value.
 * The small wrappers return Asio's error and result as a tuple, `before` runs one of them against
 * a deadline, and the public functions translate a missing answer into a timeout. Connecting by
 * name passes one timer through two such races, lookup then connect, so the second gets only the
 * time the first left. Sockets and buffers are borrowed from the caller and must outlive the
 * awaited call.
 */
#include "localvpn/net_io.h"

#include <memory>
#include <tuple>
#include <variant>

#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/experimental/channel.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

namespace quillon {
namespace {

using asio::experimental::awaitable_operators::operator||;
// Puts the error code first in a result tuple, so a failed operation completes normally instead of
// throwing.
constexpr auto as_result = asio::experimental::as_tuple(asio::use_awaitable);

using Endpoints = std::vector<tcp::endpoint>;
using ResolveChannel = asio::experimental::channel<void(std::error_code, Endpoints)>;

// Runs `step` until the limit; none when the time ran out first (the step is then cancelled).
template <class T>
asio::awaitable<std::optional<T>> before(asio::awaitable<T> step, asio::steady_timer& deadline) {
  // The race resumes only after the loser has been cancelled and has finished, so no operation
  // still uses the caller's buffer or socket afterwards. Index 0 is the step, index 1 the timer.
  auto outcome = co_await (std::move(step) || deadline.async_wait(asio::use_awaitable));
  if (outcome.index() == 1) co_return std::nullopt;
  co_return std::move(std::get<0>(outcome));
}

std::optional<tcp::endpoint> literal_endpoint(std::string_view host, std::uint16_t port) {
  std::error_code ec;
  const auto address = asio::ip::make_address(std::string(unbracketed(host)), ec);
  if (ec) return std::nullopt;
  return tcp::endpoint(address, port);
}

// The resolver's blocking lookup cannot be cancelled, so it runs on its own and hands its answer
// over a channel; a caller whose deadline passes stops waiting and leaves the lookup behind.
asio::awaitable<std::tuple<std::error_code, Endpoints>> resolve_detached(std::string host, std::uint16_t port) {
  auto executor = co_await asio::this_coro::executor;
  // Room for one message lets try_send store the answer even when nobody is receiving. Shared
  // ownership keeps the channel alive for a lookup that outlasts its caller.
  auto channel = std::make_shared<ResolveChannel>(executor, 1);
  // co_spawn keeps the lambda, and with it the captured host and channel, until the lookup ends.
  asio::co_spawn(
      executor,
      [channel, host = std::move(host), port]() -> asio::awaitable<void> {
        std::error_code error;
        Endpoints endpoints = co_await resolve_all(host, port, error);
        channel->try_send(error, std::move(endpoints));
      },
      asio::detached);
  co_return co_await channel->async_receive(as_result);
}

// Owns the address list in its coroutine frame while the attempts run. An empty list completes
// with Asio's not_found error.
asio::awaitable<std::tuple<std::error_code, tcp::endpoint>> connect_any(tcp::socket& socket, Endpoints endpoints) {
  co_return co_await asio::async_connect(socket, endpoints, as_result);
}

asio::awaitable<std::tuple<std::error_code, std::size_t>> read_exactly(tcp::socket& socket,
                                                                       asio::mutable_buffer buffer) {
  co_return co_await asio::async_read(socket, buffer, as_result);
}

asio::awaitable<std::tuple<std::error_code, std::size_t>> read_once(tcp::socket& socket, asio::mutable_buffer buffer) {
  co_return co_await socket.async_read_some(buffer, as_result);
}

asio::awaitable<std::tuple<std::error_code, std::size_t>> write_whole(tcp::socket& socket, asio::const_buffer bytes) {
  co_return co_await asio::async_write(socket, bytes, as_result);
}

// Awaitables start lazily, so `step` begins only inside `before`, once the timer is set. A timeout
// reports size 0 even if some bytes already reached the buffer; an error keeps the count, so a
// stream ending after 3 of 10 bytes gives size 3 and an end-of-file error.
asio::awaitable<ReadOutcome> read_within(asio::awaitable<std::tuple<std::error_code, std::size_t>> step, Millis limit) {
  asio::steady_timer deadline(co_await asio::this_coro::executor, limit);
  auto done = co_await before(std::move(step), deadline);
  if (!done) co_return ReadOutcome{0, true, {}};
  const auto [error, size] = *done;
  co_return ReadOutcome{size, false, error};
}

}  // namespace

std::string_view unbracketed(std::string_view host) {
  // "[::1]" becomes "::1"; a lone "[" is too short and stays. The result views the caller's text
  // and must not outlive it.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

asio::awaitable<Endpoints> resolve_all(std::string host, std::uint16_t port, std::error_code& error) {
  error.clear();
  if (auto literal = literal_endpoint(host, port)) co_return Endpoints{*literal};
  tcp::resolver resolver(co_await asio::this_coro::executor);
  auto [ec, results] = co_await resolver.async_resolve(std::string(unbracketed(host)), std::to_string(port), as_result);
  Endpoints endpoints;
  if (ec) {
    error = ec;
    co_return endpoints;
  }
  for (const auto& entry : results) endpoints.push_back(entry.endpoint());
  // A lookup without entries becomes an error, so a clear `error` guarantees at least one address.
  if (endpoints.empty()) error = asio::error::host_not_found;
  co_return endpoints;
}

asio::awaitable<ConnectOutcome> connect_within(std::vector<tcp::endpoint> endpoints, Millis limit) {
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer deadline(executor, limit);
  tcp::socket socket(executor);
  auto done = co_await before(connect_any(socket, std::move(endpoints)), deadline);
  // Returning here destroys the local socket, which closes any half-made connection.
  if (!done) co_return ConnectOutcome{std::nullopt, true, {}};
  if (const auto error = std::get<0>(*done)) co_return ConnectOutcome{std::nullopt, false, error};
  co_return ConnectOutcome{std::move(socket), false, {}};
}

asio::awaitable<ConnectOutcome> connect_within(std::string host, std::uint16_t port, Millis limit) {
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer deadline(executor, limit);
  Endpoints endpoints;
  // A literal address needs no lookup, so the whole limit is left for connecting.
  if (auto literal = literal_endpoint(host, port)) {
    endpoints.push_back(*literal);
  } else {
    // With a limit of 5000 ms, a lookup taking 1200 ms leaves 3800 ms for the connect below,
    // because both wait on `deadline`.
    auto resolved = co_await before(resolve_detached(std::move(host), port), deadline);
    if (!resolved) co_return ConnectOutcome{std::nullopt, true, {}};
    auto [error, found] = std::move(*resolved);
    if (error) co_return ConnectOutcome{std::nullopt, false, error};
    endpoints = std::move(found);
  }
  tcp::socket socket(executor);
  auto done = co_await before(connect_any(socket, std::move(endpoints)), deadline);
  if (!done) co_return ConnectOutcome{std::nullopt, true, {}};
  if (const auto error = std::get<0>(*done)) co_return ConnectOutcome{std::nullopt, false, error};
  co_return ConnectOutcome{std::move(socket), false, {}};
}

asio::awaitable<ReadOutcome> read_exactly_within(tcp::socket& socket, asio::mutable_buffer buffer, Millis limit) {
  co_return co_await read_within(read_exactly(socket, buffer), limit);
}

asio::awaitable<ReadOutcome> read_once_within(tcp::socket& socket, asio::mutable_buffer buffer, Millis limit) {
  co_return co_await read_within(read_once(socket, buffer), limit);
}

asio::awaitable<std::error_code> write_all(tcp::socket& socket, asio::const_buffer bytes, std::optional<Millis> limit) {
  if (!limit) co_return std::get<0>(co_await write_whole(socket, bytes));
  asio::steady_timer deadline(co_await asio::this_coro::executor, *limit);
  auto done = co_await before(write_whole(socket, bytes), deadline);
  // Part of the bytes may already have been sent, so the stream cannot simply be resumed with the
  // same buffer.
  if (!done) co_return asio::error::timed_out;
  co_return std::get<0>(*done);
}

void close_quietly(tcp::socket& socket) {
  std::error_code ignored;
  // Shutdown needs an open socket and therefore precedes close; its error on an unconnected socket
  // does not matter.
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

}  // namespace quillon
