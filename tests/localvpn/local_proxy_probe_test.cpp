/*
 * Checks how a local port is classified as SOCKS5, HTTP or unreachable, and how the first usable
 * one is picked from a list. A greeting accepted without authentication means SOCKS5; a listener
 * that gives another answer, or none, counts as HTTP once a second connection succeeds. Scripted
 * peers supply the odd answers and count connections, real daemons confirm the results, and the
 * list tests cover order.
 */
#include "localvpn/local_proxy_probe.h"

#include <gtest/gtest.h>

#include "tests/localvpn/printers.h"
#include "tests/support/loopback_peers.h"
#include "tests/support/proxy_daemons.h"

namespace quillon {
namespace {

using tests::ProxyDaemon;
using tests::ScriptedPeer;

// Only 05 00 proves SOCKS5. A peer that wants a password or rejects the methods speaks SOCKS5 too,
// yet is classed as HTTP, and so is one that stays silent or hangs up.
TEST(ProbeLocalProxy, OddPeers) {
  const struct {
    std::string name;
    tests::PeerScript script;
    ProbeAnswer expected;
  } cases[] = {
      {"no authentication", tests::socks5_peer(), ProbeAnswer::socks5},
      {"asks for a password", tests::socks5_greeting_answer("\x05\x02"), ProbeAnswer::http},
      {"no acceptable method", tests::socks5_greeting_answer("\x05\xff"), ProbeAnswer::http},
      {"answers in HTTP", tests::socks5_greeting_answer("HTTP/1.1 400 Bad Request\r\n\r\n"), ProbeAnswer::http},
      {"one byte only", tests::socks5_greeting_answer(std::string("\x05", 1)), ProbeAnswer::http},
      {"silent", tests::silent_peer(), ProbeAnswer::http},
      {"closes at once", tests::closing_peer(), ProbeAnswer::http},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer(c.script);
    EXPECT_EQ(probe_local_proxy("127.0.0.1", peer.port()), c.expected);
    peer.finish();
    EXPECT_EQ(peer.accepted(), c.expected == ProbeAnswer::http ? 2 : 1);  // a second connection decides HTTP
  }
}

TEST(ProbeLocalProxy, GreetingOnTheWire) {
  ScriptedPeer peer(tests::socks5_peer());
  ASSERT_EQ(probe_local_proxy("127.0.0.1", peer.port()), ProbeAnswer::socks5);
  peer.finish();
  // The length of 3 is needed to keep the final zero byte, the single method offered.
  EXPECT_EQ(peer.transcripts(), (std::vector<std::string>{std::string("\x05\x01\x00", 3)}));
}

// A refused connection and one that is never answered must both end as unreachable; the HTTP
// fallback applies only to ports that accept.
TEST(ProbeLocalProxy, NothingListening) {
  EXPECT_EQ(probe_local_proxy("127.0.0.1", tests::free_loopback_port()), ProbeAnswer::unreachable);
  tests::UnansweringPort dropped;
  EXPECT_EQ(probe_local_proxy("127.0.0.1", dropped.port()), ProbeAnswer::unreachable);
}

TEST(ProbeLocalProxy, RealProxies) {
  std::vector<std::pair<ProxyDaemon, ProbeAnswer>> daemons;
  daemons.emplace_back(ProxyDaemon::microsocks(), ProbeAnswer::socks5);
  // The daemon insists on a password, which the greeting does not offer, so it lands in the HTTP
  // group.
  daemons.emplace_back(ProxyDaemon::microsocks_with_password("user", "secret"), ProbeAnswer::http);
  daemons.emplace_back(ProxyDaemon::dante(), ProbeAnswer::socks5);
  daemons.emplace_back(ProxyDaemon::tinyproxy(), ProbeAnswer::http);
  for (const auto& [daemon, expected] : daemons) {
    SCOPED_TRACE(daemon.name());
    ASSERT_TRUE(daemon.ready());
    EXPECT_EQ(probe_local_proxy("127.0.0.1", daemon.port()), expected);
  }
}

TEST(ProbeFirstAnswering, FirstAnsweringInListOrderAndOnlyTheWinnerIsAsked) {
  ScriptedPeer first_socks(tests::socks5_peer());
  ScriptedPeer second_socks(tests::socks5_peer());
  ScriptedPeer silent(tests::silent_peer());
  tests::UnansweringPort dropped;
  const std::uint16_t closed = tests::free_loopback_port();
  auto target = [](std::uint16_t port) { return ProbeTarget{"127.0.0.1", port}; };

  const auto winner = probe_first_answering(
      {target(closed), target(dropped.port()), target(first_socks.port()), target(second_socks.port())});
  ASSERT_TRUE(winner);
  // The index counts positions in the list as given, so the two unreachable targets ahead still
  // occupy 0 and 1.
  EXPECT_EQ(winner->index, 2u);
  EXPECT_EQ(winner->protocol, ProxyProtocol::socks5);
  second_socks.finish();
  // Later targets may be connected to but must not be sent a greeting. The loop therefore accepts
  // no connections at all as well as connections with empty transcripts.
  for (const auto& heard : second_socks.transcripts()) EXPECT_EQ(heard, "");

  // A silent listener ahead of a SOCKS5 port wins as HTTP.
  const auto silent_first = probe_first_answering({target(silent.port()), target(first_socks.port())});
  ASSERT_TRUE(silent_first);
  EXPECT_EQ(silent_first->index, 0u);
  EXPECT_EQ(silent_first->protocol, ProxyProtocol::http);

  // With no listener, or nothing to try, the result is empty and not an error.
  EXPECT_EQ(probe_first_answering({target(closed), target(tests::free_loopback_port())}), std::nullopt);
  EXPECT_EQ(probe_first_answering({}), std::nullopt);
}

}  // namespace
}  // namespace quillon
