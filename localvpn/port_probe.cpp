/*
 * Probes a port by opening a TCP connection through connect_within, closing it at once and turning
 * the outcome into either a latency or an error text.
 */
#include "localvpn/port_probe.h"

#include "localvpn/net_io.h"

namespace quillon {

asio::awaitable<PortProbeResult> probe_server_port(std::string host, std::uint16_t port) {
  const auto started = std::chrono::steady_clock::now();
  auto outcome = co_await connect_within(host, port, kPortProbeLimit);
  PortProbeResult result{std::move(host), port, false, std::nullopt, std::nullopt};
  if (outcome.socket) {
    // Measured before closing, so that the close adds nothing to the latency.
    const auto elapsed = std::chrono::steady_clock::now() - started;
    close_quietly(*outcome.socket);
    result.reachable = true;
    result.latency_ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  } else if (outcome.timed_out) {
    result.error = std::string(kPortProbeTimedOut);
  } else {
    result.error = std::string(kPortProbeFailed) + outcome.error.message();
  }
  co_return result;
}

}  // namespace quillon
