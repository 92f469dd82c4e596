/*
 * Opens connections to all targets at once and then questions them in list order, on one event
 * loop that runs in the calling thread until everything has finished. Each target has a slot,
 * which its opening coroutine fills and marks done; a shared timer that is never meant to expire
 * serves as the wake-up signal for the one coroutine that waits on the slots. Since a single
 * thread runs the loop, the slots and the timer need no lock. Once there is a result, openings
 * still under way are cancelled so that the loop can end early.
 */
#include "localvpn/local_proxy_probe.h"

#include <array>
#include <exception>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "localvpn/net_io.h"

namespace quillon {
namespace {

constexpr std::array<unsigned char, 3> kGreeting = {0x05, 0x01, 0x00};

// Built outside the coroutines: GCC 12 miscompiles a braced list that lives across a co_await.
std::vector<tcp::endpoint> only(const tcp::endpoint& endpoint) { return std::vector<tcp::endpoint>(1, endpoint); }

// One target's connection, opened on its own while earlier targets are being asked.
struct Slot {
  // Set after a failed opening too; an empty `socket` then tells that the target did not connect.
  bool done = false;
  std::optional<tcp::socket> socket;
  tcp::endpoint endpoint;
};

asio::awaitable<void> open_slot(Slot& slot, ProbeTarget target, asio::steady_timer& wake) {
  std::error_code error;
  const auto endpoints = co_await resolve_all(target.host, target.port, error);
  if (!error && !endpoints.empty()) {
    slot.endpoint = endpoints.front();
    slot.socket = (co_await connect_within(only(slot.endpoint), kProbeConnectLimit)).socket;
  }
  // Must come before the cancel, so that the waiting coroutine finds the slot finished when it
  // resumes.
  slot.done = true;
  wake.cancel();
}

asio::awaitable<ProbeAnswer> ask(tcp::socket& socket, const tcp::endpoint& endpoint) {
  // write_all answers with an error code, so "not" means the greeting was sent. A failed write or
  // an unsuitable reply falls through to the second connection.
  if (!co_await write_all(socket, asio::buffer(kGreeting), kProbeReadWriteLimit)) {
    std::array<unsigned char, 2> reply{};
    const auto read = co_await read_exactly_within(socket, asio::buffer(reply), kProbeReadWriteLimit);
    if (read.ok() && reply[0] == 0x05 && reply[1] == 0x00) {
      close_quietly(socket);
      co_return ProbeAnswer::socks5;
    }
  }
  // The first stream has already carried SOCKS5 bytes, so a fresh connection shows whether the
  // port still accepts clients. A port that took the first one and then stopped listening ends as
  // unreachable.
  auto second = co_await connect_within(only(endpoint), kProbeConnectLimit);
  close_quietly(socket);
  if (!second.socket) co_return ProbeAnswer::unreachable;
  close_quietly(*second.socket);
  co_return ProbeAnswer::http;
}

asio::awaitable<std::optional<ProbeWinner>> first_answering(std::vector<Slot>& slots, asio::steady_timer& wake) {
  for (std::size_t i = 0; i < slots.size(); ++i) {
    // Any slot that finishes wakes this loop, so the condition is tested again: if slot 2 finishes
    // while slot 0 is awaited, the wait simply starts over. No signal is lost, because no other
    // coroutine runs between the test and the wait.
    while (!slots[i].done) {
      wake.expires_at(asio::steady_timer::time_point::max());
      // as_tuple turns the cancel into a returned error code; without it each wake-up would throw.
      co_await wake.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    }
    if (!slots[i].socket) continue;
    const ProbeAnswer answer = co_await ask(*slots[i].socket, slots[i].endpoint);
    if (answer == ProbeAnswer::socks5) co_return ProbeWinner{i, ProxyProtocol::socks5};
    if (answer == ProbeAnswer::http) co_return ProbeWinner{i, ProxyProtocol::http};
  }
  co_return std::nullopt;
}

}  // namespace

std::string_view to_text(ProbeAnswer answer) {
  switch (answer) {
    case ProbeAnswer::socks5:
      return "socks5";
    case ProbeAnswer::http:
      return "http";
    case ProbeAnswer::unreachable:
      break;
  }
  return "unreachable";
}

ProbeAnswer probe_local_proxy(std::string_view host, std::uint16_t port) {
  const auto winner = probe_first_answering({ProbeTarget{std::string(host), port}});
  if (!winner) return ProbeAnswer::unreachable;
  return winner->protocol == ProxyProtocol::socks5 ? ProbeAnswer::socks5 : ProbeAnswer::http;
}

std::optional<ProbeWinner> probe_first_answering(const std::vector<ProbeTarget>& targets) {
  asio::io_context io;
  asio::steady_timer wake(io);
  // Sized once and never grown, because the coroutines hold references to the elements until the
  // loop ends.
  std::vector<Slot> slots(targets.size());
  // One signal for each target, because a cancellation slot holds a single handler and a finished
  // opening must not be disturbed.
  std::vector<asio::cancellation_signal> stops(targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i)
    asio::co_spawn(io, open_slot(slots[i], targets[i], wake),
                   asio::bind_cancellation_slot(stops[i].slot(), asio::detached));

  std::optional<ProbeWinner> winner;
  std::exception_ptr failure;
  asio::co_spawn(io, first_answering(slots, wake),
                 [&](const std::exception_ptr& error, std::optional<ProbeWinner> found) {
                   // Kept and rethrown after the loop, so the openings still running are wound up
                   // before the caller sees the exception.
                   failure = error;
                   winner = found;
                   // Connections still being opened are no longer needed.
                   for (std::size_t i = 0; i < slots.size(); ++i)
                     if (!slots[i].done) stops[i].emit(asio::cancellation_type::terminal);
                 });
  io.run();
  if (failure) std::rethrow_exception(failure);
  return winner;
}

}  // namespace quillon
