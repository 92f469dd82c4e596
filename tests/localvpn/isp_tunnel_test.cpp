/*
 * Checks the opening of a TCP tunnel to an ISP proxy through a local VPN that speaks SOCKS5 or
 * HTTP CONNECT, or straight to the ISP in TUN mode. The request builders and the answer check are
 * compared byte for byte first. The remaining tests go through through_tunnel(), which opens the
 * tunnel and exchanges "ping" for "pong", so a handshake that leaves bytes unread or reads too
 * many is noticed. Failures are compared by their exact text, because each stage has its own
 * message.
 */
#include "localvpn/isp_tunnel.h"

#include <chrono>
#include <thread>

#include <asio/experimental/as_tuple.hpp>
#include <asio/read.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <gtest/gtest.h>

#include "tests/support/loopback_peers.h"
#include "tests/support/proxy_daemons.h"

namespace quillon {
namespace {

using tests::PeerConnection;
using tests::ScriptedPeer;

// Takes ints so that zero bytes and values above 0x7F can be listed plainly; a string literal
// turned into a std::string would stop at the first zero.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

TEST(IspTunnelWire, Socks5ConnectRequest) {
  const std::string name255(255, 'a');
  const struct {
    std::string host;
    std::uint16_t port;
    std::string request;
  } cases[] = {
      {"203.0.113.7", 1080, bytes({5, 1, 0, 1, 203, 0, 113, 7, 0x04, 0x38})},
      {"127.0.0.1", 65535, bytes({5, 1, 0, 1, 127, 0, 0, 1, 0xFF, 0xFF})},
      {"isp.example", 443, bytes({5, 1, 0, 3, 11}) + "isp.example" + bytes({0x01, 0xBB})},
      {"::1", 8080, bytes({5, 1, 0, 3, 3}) + "::1" + bytes({0x1F, 0x90})},
      {"1.2.3.4.5", 1, bytes({5, 1, 0, 3, 9}) + "1.2.3.4.5" + bytes({0, 1})},
      {"256.1.1.1", 1, bytes({5, 1, 0, 3, 9}) + "256.1.1.1" + bytes({0, 1})},
      {name255, 80, bytes({5, 1, 0, 3, 255}) + name255 + bytes({0, 80})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host.substr(0, 20));
    EXPECT_EQ(socks5_connect_request(c.host, c.port), c.request);
  }
  // The length has to fit one byte, so 255 is the longest name and 256 is refused instead of
  // wrapping to 0.
  EXPECT_EQ(socks5_connect_request(std::string(256, 'a'), 80), std::unexpected(std::string("ISP 主机名过长")));
}

TEST(IspTunnelWire, HttpConnectRequestAndAnswer) {
  EXPECT_EQ(http_connect_request("203.0.113.7", 8080),
            "CONNECT 203.0.113.7:8080 HTTP/1.1\r\nHost: 203.0.113.7:8080\r\n\r\n");
  // Both the HTTP/ prefix and the status are needed: "SOCKS 200" lacks the first and a bare
  // "HTTP/" the second. A status line without the closing blank line is enough for this check.
  const std::pair<std::string, bool> answers[] = {
      {"HTTP/1.1 200 Connection established\r\n\r\n", true},
      {"HTTP/1.0 200 OK\r\n", true},
      {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", false},
      {"HTTP/1.1 502 Bad Gateway 200\r\n", true},  // " 200" anywhere counts
      {"HTTP/", false},
      {"HTTP", false},
      {"SOCKS 200", false},
      {"", false},
  };
  for (const auto& [answer, opens] : answers) {
    SCOPED_TRACE(answer);
    EXPECT_EQ(is_tunnel_established(answer), opens);
  }
}

// Opens the tunnel, says "ping" and reads four bytes back: what the ISP side answers.
Result<std::string> through_tunnel(std::string host, std::uint16_t port, LocalVpnConfig vpn) {
  return tests::run_coroutine<Result<std::string>>([&]() -> asio::awaitable<Result<std::string>> {
    auto tunnel = co_await open_isp_tunnel(host, port, vpn);
    // The opening error is passed on unchanged so that tests can compare its text; a failure after
    // that gets a prefix and cannot be mistaken for one.
    if (!tunnel) co_return fail(tunnel.error());
    // The temporary string lives until the co_await completes, as it belongs to the same full
    // expression. A failed write throws, unlike the read below, which hands its error back.
    co_await asio::async_write(*tunnel, asio::buffer(std::string("ping")), asio::use_awaitable);
    std::string answer(4, '\0');
    // Completes only with all four bytes or an error, so an answer arriving in pieces is still
    // read whole.
    auto [error, size] =
        co_await asio::async_read(*tunnel, asio::buffer(answer), asio::experimental::as_tuple(asio::use_awaitable));
    if (error) co_return fail("after the tunnel: " + error.message());
    co_return answer;
  });
}

LocalVpnConfig socks_vpn(std::uint16_t port) {
  return {LocalVpnKind::local_proxy, ProxyProtocol::socks5, "127.0.0.1", port, {}, {}};
}
LocalVpnConfig http_vpn(std::uint16_t port) {
  return {LocalVpnKind::local_proxy, ProxyProtocol::http, "127.0.0.1", port, {}, {}};
}
LocalVpnConfig tun_vpn() { return {LocalVpnKind::tun_passthrough, ProxyProtocol::http, "127.0.0.1", 0, {}, {}}; }

// A local VPN speaking SOCKS5 whose CONNECT answer is `answer`; afterwards it plays the ISP.
tests::PeerScript socks_vpn_answering(std::string answer) {
  // Reads the three-byte greeting, accepts without authentication, takes the CONNECT and sends the
  // given answer. The "ping" check also makes this usable for refusals: a client that gives up
  // sends no ping and gets no pong.
  return [answer](PeerConnection& c) {
    c.read(3);
    c.write(bytes({5, 0}));
    c.read_socks_connect();
    c.write(answer);
    if (c.read(4) == "ping") c.write("pong");
    c.hold_until_closed();
  };
}

// The client must read exactly the bound address after the four-byte head: 4 bytes for IPv4, a
// length byte plus the name, or 16 for IPv6, each followed by a two-byte port. Leaving the port of
// the IPv4 case unread would turn "pong" into 1F 90 "po"; reading too much would swallow part of
// it. For the unknown type the peer sends nothing beyond the head, so a client waiting for more
// would get stuck.
TEST(OpenIspTunnel, ThroughSocks5BoundAddressesOfEveryType) {
  const std::string name = "localhost";
  const std::pair<std::string, std::string> cases[] = {
      {"IPv4", bytes({5, 0, 0, 1, 10, 0, 0, 1, 0x1F, 0x90})},
      {"name", bytes({5, 0, 0, 3, static_cast<int>(name.size())}) + name + bytes({0, 80})},
      {"IPv6", bytes({5, 0, 0, 4}) + std::string(16, '\0') + bytes({0, 80})},
      {"unknown type: nothing more is read", bytes({5, 0, 0, 9})},
  };
  for (const auto& [label, answer] : cases) {
    SCOPED_TRACE(label);
    ScriptedPeer vpn(socks_vpn_answering(answer));
    EXPECT_EQ(through_tunnel("203.0.113.7", 3128, socks_vpn(vpn.port())), "pong");
    vpn.finish();
    // Greeting, CONNECT and payload in one string: the greeting offers one method, no
    // authentication, and port 3128 appears as 0C 38.
    EXPECT_EQ(vpn.transcripts().at(0), bytes({5, 1, 0, 5, 1, 0, 1, 203, 0, 113, 7, 0x0C, 0x38}) + "ping");
  }
}

TEST(OpenIspTunnel, HostNameLengthLimit) {
  ScriptedPeer vpn(socks_vpn_answering(bytes({5, 0, 0, 1, 0, 0, 0, 0, 0, 0})));
  const std::string longest(255, 'h');
  EXPECT_EQ(through_tunnel(longest, 1080, socks_vpn(vpn.port())), "pong");
  EXPECT_EQ(through_tunnel(longest + "h", 1080, socks_vpn(vpn.port())), std::unexpected(std::string("ISP 主机名过长")));
  vpn.finish();
  const auto heard = vpn.transcripts();
  ASSERT_EQ(heard.size(), 2u);
  // Skips the three greeting bytes to reach the CONNECT head, whose last byte is the name length,
  // 255.
  EXPECT_EQ(heard[0].substr(3, 5), bytes({5, 1, 0, 3, 255}));
  EXPECT_EQ(heard[1], bytes({5, 1, 0}));  // the greeting only: the long name is never sent
}

struct FailureCase {
  std::string name;
  tests::PeerScript script;
  std::string error;
};

// Each case gets a fresh peer, and the configuration is built from a function because the port is
// known only once that peer is listening.
void expect_failures(const std::vector<FailureCase>& cases, LocalVpnConfig (*vpn_at)(std::uint16_t)) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer vpn(c.script);
    EXPECT_EQ(through_tunnel("isp.example", 1080, vpn_at(vpn.port())), std::unexpected(c.error));
  }
}

// The code in the message is the second byte of the answer: 5 5 gives code=5, while 4 0 gives
// code=0 and is refused for its version alone. That case sends just four bytes, so the refusal has
// to come before any bound address is awaited. A close in mid-greeting gives the plain end-of-file
// text of the system.
TEST(OpenIspTunnel, Socks5Refusals) {
  expect_failures(
      {
          {"no acceptable method", tests::socks5_greeting_answer(bytes({5, 0xFF})), "本机 VPN SOCKS5 握手失败"},
          {"asks for a password", tests::socks5_greeting_answer(bytes({5, 2})), "本机 VPN SOCKS5 握手失败"},
          {"not SOCKS5", tests::socks5_greeting_answer("HT"), "本机 VPN SOCKS5 握手失败"},
          {"connection refused by the VPN", socks_vpn_answering(bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0})),
           "本机 VPN 转发至 ISP 失败 (code=5)"},
          {"wrong version", socks_vpn_answering(bytes({4, 0, 0, 1})), "本机 VPN 转发至 ISP 失败 (code=0)"},
          {"closes halfway through the greeting answer",
           [](PeerConnection& c) {
             c.read(3);
             c.write(bytes({5}));
           },
           asio::error::make_error_code(asio::error::eof).message()},
      },
      socks_vpn);
}

// Peers that stall or drip bytes are cut off at the stage's limit.
TEST(OpenIspTunnel, Socks5StallsAreCutOff) {
  // Each byte comes 1.2 seconds after the last, so a limit restarted on each read might never
  // fire. The limit must cover the whole stage and strike before the fourth byte, at about 3.6
  // seconds: four bytes of 5 would be a complete head and be refused with code 5 instead. A failed
  // write ends the loop once the client hangs up.
  auto drip_connect_answer = [](PeerConnection& c) {
    c.read(3);
    c.write(bytes({5, 0}));
    c.read_socks_connect();
    for (int i = 0; i < 20 && c.write(std::string(1, '\x05')); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  };
  auto stall_in_bound_address = [](PeerConnection& c) {
    c.read(3);
    c.write(bytes({5, 0}));
    c.read_socks_connect();
    // A successful head and two of the six bytes that should follow: the bound address falls under
    // the same limit as the head.
    c.write(bytes({5, 0, 0, 1, 10, 0}));
    c.hold_until_closed();
  };
  expect_failures(
      {
          {"silent at the greeting", tests::silent_peer(), "本机 VPN SOCKS5 握手超时"},
          {"silent after the greeting", tests::socks5_greeting_answer(bytes({5, 0})), "经本机 VPN 连接 ISP 超时"},
          {"drips its answer", drip_connect_answer, "经本机 VPN 连接 ISP 超时"},
          {"stalls inside the bound address", stall_in_bound_address, "经本机 VPN 连接 ISP 超时"},
      },
      socks_vpn);
}

// Reads the request one byte at a time and stops at the blank line, so that the later read of four
// bytes starts exactly at "ping". If the client hangs up early, the script ends without an answer.
tests::PeerScript http_vpn_answering(std::string answer) {
  return [answer](PeerConnection& c) {
    std::string request;
    while (request.find("\r\n\r\n") == std::string::npos) {
      std::string more = c.read(1);
      if (more.empty()) return;
      request += more;
    }
    c.write(answer);
    if (c.read(4) == "ping") c.write("pong");
    c.hold_until_closed();
  };
}

TEST(OpenIspTunnel, ThroughHttpConnect) {
  // The extra header line has to be consumed along with the status line, or its bytes would be
  // read in place of "pong".
  ScriptedPeer vpn(http_vpn_answering("HTTP/1.1 200 Connection established\r\nProxy-agent: x\r\n\r\n"));
  EXPECT_EQ(through_tunnel("203.0.113.7", 8080, http_vpn(vpn.port())), "pong");
  vpn.finish();
  EXPECT_EQ(vpn.transcripts().at(0), "CONNECT 203.0.113.7:8080 HTTP/1.1\r\nHost: 203.0.113.7:8080\r\n\r\nping");

  // A refusal, a short or foreign answer and an early close share one message; only silence is
  // reported as a timeout.
  expect_failures(
      {
          {"proxy authentication", http_vpn_answering("HTTP/1.1 407 Proxy Authentication Required\r\n\r\n"),
           "本机 VPN HTTP CONNECT 隧道建立失败"},
          {"too short", http_vpn_answering("HTTP"), "本机 VPN HTTP CONNECT 隧道建立失败"},
          {"not HTTP", http_vpn_answering(bytes({5, 0, 0, 1, 0, 0, 0, 0, 0, 0})), "本机 VPN HTTP CONNECT 隧道建立失败"},
          {"closes at once", tests::closing_peer(), "本机 VPN HTTP CONNECT 隧道建立失败"},
          {"silent", tests::silent_peer(), "经本机 VPN HTTP 隧道超时"},
      },
      http_vpn);
}

TEST(OpenIspTunnel, ReachingTheLocalVpnOrTheIsp) {
  const std::uint16_t closed = tests::free_loopback_port();
  // Taken from the error code and not written out, because the wording depends on the platform.
  const std::string refused = asio::error::make_error_code(asio::error::connection_refused).message();
  EXPECT_EQ(through_tunnel("isp.example", 1080, socks_vpn(closed)), std::unexpected("连接本机 VPN 失败: " + refused));
  EXPECT_EQ(through_tunnel("127.0.0.1", closed, tun_vpn()), std::unexpected("连接 ISP 失败: " + refused));

  // Neither accepts nor refuses, so the connect stage itself has to time out. As with refusals,
  // the message tells whether the VPN or the ISP was being dialled.
  tests::UnansweringPort dropped;
  EXPECT_EQ(through_tunnel("isp.example", 1080, socks_vpn(dropped.port())),
            std::unexpected(std::string("连接本机 VPN 超时")));
  EXPECT_EQ(through_tunnel("127.0.0.1", dropped.port(), tun_vpn()), std::unexpected(std::string("连接 ISP 超时")));

  // A TUN pass-through goes straight to the ISP.
  ScriptedPeer isp([](PeerConnection& c) {
    if (c.read(4) == "ping") c.write("pong");
  });
  EXPECT_EQ(through_tunnel("127.0.0.1", isp.port(), tun_vpn()), "pong");
}

// One ISP peer serves all the tunnels, one connection each. The daemon with a password fails in
// the handshake because the tunnel offers no authentication only.
TEST(OpenIspTunnel, ThroughRealProxies) {
  ScriptedPeer isp([](PeerConnection& c) {
    if (c.read(4) == "ping") c.write("pong");
    c.hold_until_closed();
  });
  auto microsocks = tests::ProxyDaemon::microsocks();
  auto dante = tests::ProxyDaemon::dante();
  auto tinyproxy = tests::ProxyDaemon::tinyproxy();
  auto locked = tests::ProxyDaemon::microsocks_with_password("user", "secret");
  for (const auto* daemon : {&microsocks, &dante, &tinyproxy, &locked}) ASSERT_TRUE(daemon->ready()) << daemon->name();

  EXPECT_EQ(through_tunnel("127.0.0.1", isp.port(), socks_vpn(microsocks.port())), "pong");
  EXPECT_EQ(through_tunnel("127.0.0.1", isp.port(), socks_vpn(dante.port())), "pong");
  EXPECT_EQ(through_tunnel("127.0.0.1", isp.port(), http_vpn(tinyproxy.port())), "pong");
  EXPECT_EQ(through_tunnel("127.0.0.1", isp.port(), socks_vpn(locked.port())),
            std::unexpected(std::string("本机 VPN SOCKS5 握手失败")));
  // The VPN cannot reach the ISP: microsocks answers the CONNECT with a failure code.
  const auto unreachable = through_tunnel("127.0.0.1", tests::free_loopback_port(), socks_vpn(microsocks.port()));
  // Must stop the test here: calling error() on a result that holds a value is undefined. Only the
  // start of the message is compared, leaving the daemon's code open.
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(unreachable.error().starts_with("本机 VPN 转发至 ISP 失败 (code=")) << unreachable.error();
}

}  // namespace
}  // namespace quillon
