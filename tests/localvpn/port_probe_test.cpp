/*
 * Checks a plain TCP reachability probe of a host and port, run to completion through probe(). The
 * result repeats the host and port asked for and carries either a latency or an error text, never
 * both in these cases. The last test fixes its JSON form.
 */
#include "localvpn/port_probe.h"

#include <gtest/gtest.h>

#include "tests/localvpn/printers.h"
#include "tests/support/loopback_peers.h"

namespace quillon {
namespace {

PortProbeResult probe(const std::string& host, std::uint16_t port) {
  return tests::run_coroutine<PortProbeResult>([&] { return probe_server_port(host, port); });
}

TEST(ProbeServerPort, Reachable) {
  // The peer sends nothing, so reachable must mean that the connection opened, not that the server
  // spoke.
  tests::ScriptedPeer peer(tests::silent_peer());
  // "localhost" may resolve to ::1 first; every address is tried in turn.
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    const PortProbeResult result = probe(host, peer.port());
    EXPECT_EQ(result.host, host);
    EXPECT_EQ(result.port, peer.port());
    EXPECT_TRUE(result.reachable);
    // Only its presence is checked, since the time to reach a loopback port varies.
    EXPECT_TRUE(result.latency_ms.has_value());
    EXPECT_EQ(result.error, std::nullopt);
  }
}

TEST(ProbeServerPort, RefusedAnswersAtOnceWithTheSystemText) {
  const std::uint16_t closed = tests::free_loopback_port();
  const PortProbeResult result = probe("127.0.0.1", closed);
  const std::string refused = asio::error::make_error_code(asio::error::connection_refused).message();
  // Compares the whole result, so a latency left set on failure would show up too.
  EXPECT_EQ(result, (PortProbeResult{"127.0.0.1", closed, false, std::nullopt, "TCP 连接被拒绝或不可达: " + refused}));
}

TEST(ProbeServerPort, UnansweredAfterFiveSeconds) {
  tests::UnansweringPort dropped;
  const PortProbeResult result = probe("127.0.0.1", dropped.port());
  EXPECT_FALSE(result.reachable);
  EXPECT_EQ(result.latency_ms, std::nullopt);
  EXPECT_EQ(result.error, "连接超时（请确认目标端口或本机 VPN 已开启）");
}

// Compared as text, so key order counts, absent values must appear as null, and the spaces around
// the host are kept.
TEST(ProbeServerPort, JsonForm) {
  EXPECT_EQ(Json(PortProbeResult{" host ", 0, false, std::nullopt, "x"}).dump(),
            R"({"host":" host ","port":0,"reachable":false,"latency_ms":null,"error":"x"})");
  EXPECT_EQ(Json(PortProbeResult{"127.0.0.1", 7890, true, 3, std::nullopt}).dump(),
            R"({"host":"127.0.0.1","port":7890,"reachable":true,"latency_ms":3,"error":null})");
}

}  // namespace
}  // namespace quillon
