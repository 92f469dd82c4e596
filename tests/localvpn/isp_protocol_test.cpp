/*
 * Checks how the protocol of an ISP proxy is worked out: an explicit choice wins, otherwise a
 * SOCKS5 test and then an HTTP test go out through the local VPN, and the port rule decides when
 * neither gets a usable answer. The pure rules are compared by value first. The detection tests
 * then run the coroutine to its end through detect(), against real daemons or scripted peers.
 * Scripted peers are finished before their connection counts or transcripts are read.
 */
#include "localvpn/isp_protocol.h"

#include <gtest/gtest.h>

#include "tests/localvpn/printers.h"
#include "tests/support/loopback_peers.h"
#include "tests/support/proxy_daemons.h"

namespace quillon {
namespace {

using tests::PeerConnection;
using tests::ScriptedPeer;

// Listed ports give HTTP; the others tried give SOCKS5, both ends of the range included. 8081 and
// 12324 sit one above listed ports, so a rule matching ranges would fail here.
TEST(IspProtocolRules, PortRule) {
  for (std::uint16_t port : {3128, 8000, 8080, 8888, 9000, 12323, 51523})
    EXPECT_EQ(protocol_by_port(port), ProxyProtocol::http) << port;
  for (std::uint16_t port : {0, 80, 443, 1080, 7890, 8081, 12324, 65535})
    EXPECT_EQ(protocol_by_port(port), ProxyProtocol::socks5) << port;
}

// Lengths zero to six meet each padding case at least twice: one left-over byte gives two equals
// signs, two give one, none gives no padding. The last vector has bytes above 0x7F, which must not
// be sign-extended: FF FE FD splits into the six-bit values 63, 63, 59 and 61, hence //79.
TEST(IspProtocolRules, Base64) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xff\xfe\xfd", "//79"},
  };
  for (const auto& [plain, encoded] : vectors) EXPECT_EQ(base64_encode(plain), encoded) << encoded;
}

// The credentials line needs a user name that is not empty and a password that is present, even if
// empty: user u with an empty password encodes "u:" as dTo=. The other combinations leave the line
// out, but the blank line must still end the request.
TEST(IspProtocolRules, HttpTestAuthorisationLine) {
  const std::string head = "CONNECT api.ipify.org:443 HTTP/1.1\r\nHost: api.ipify.org:443\r\n";
  const struct {
    std::optional<std::string> user, password;
    std::string request;
  } cases[] = {
      {"user", "pass", head + "Proxy-Authorization: Basic dXNlcjpwYXNz\r\n\r\n"},
      {"u", "", head + "Proxy-Authorization: Basic dTo=\r\n\r\n"},  // an empty password is allowed
      {"user", std::nullopt, head + "\r\n"},
      {"", "pass", head + "\r\n"},
      {std::nullopt, "pass", head + "\r\n"},
      {std::nullopt, std::nullopt, head + "\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(http_protocol_test(kPublicIpv4EchoHost, c.user, c.password), c.request);
}

// Tests speak to loopback stand-ins only: the HTTP test asks for a tunnel to 127.0.0.1, so a
// real HTTP proxy answering it never looks up an outside name.
constexpr std::string_view kLoopbackTarget = "127.0.0.1";

ProxyProtocol detect(IspLandingConfig landing, LocalVpnConfig vpn) {
  // The lambda holds both parameters by reference, which works because the result comes back only
  // once the coroutine has finished, while they still exist.
  return tests::run_coroutine<ProxyProtocol>(
      [&] { return detect_isp_protocol(landing, vpn, std::string(kLoopbackTarget)); });
}

IspLandingConfig landing_at(std::uint16_t port) {
  IspLandingConfig landing;
  landing.enabled = true;
  // Padded with spaces, so the tests that count connections at the ISP pass only if the address is
  // trimmed before use.
  landing.server = " 127.0.0.1 ";
  landing.port = port;
  return landing;
}

LocalVpnConfig socks_vpn(std::uint16_t port) {
  return {LocalVpnKind::local_proxy, ProxyProtocol::socks5, "127.0.0.1", port, {}, {}};
}
LocalVpnConfig http_vpn(std::uint16_t port) {
  return {LocalVpnKind::local_proxy, ProxyProtocol::http, "127.0.0.1", port, {}, {}};
}

// Port 1080 alone would give SOCKS5, so the HTTP round shows that the choice outranks the port
// rule.
TEST(DetectIspProtocol, ExplicitChoiceSendsNothing) {
  ScriptedPeer vpn(tests::silent_peer());
  for (ProxyProtocol chosen : {ProxyProtocol::http, ProxyProtocol::socks5}) {
    IspLandingConfig landing = landing_at(1080);
    landing.explicit_protocol = true;
    landing.protocol = chosen;
    EXPECT_EQ(detect(landing, socks_vpn(vpn.port())), chosen);
  }
  vpn.finish();
  EXPECT_EQ(vpn.accepted(), 0);
}

TEST(DetectIspProtocol, RealIspProxiesThroughARealLocalVpn) {
  auto local_socks = tests::ProxyDaemon::microsocks();
  auto local_http = tests::ProxyDaemon::tinyproxy();
  auto isp_socks = tests::ProxyDaemon::dante();
  auto isp_locked = tests::ProxyDaemon::microsocks_with_password("isp-user", "isp-pass");
  auto isp_http = tests::ProxyDaemon::tinyproxy();
  // Checked up front so that a daemon that did not start fails under its own name and not as a
  // wrongly detected protocol.
  for (const auto* d : {&local_socks, &local_http, &isp_socks, &isp_locked, &isp_http})
    ASSERT_TRUE(d->ready()) << d->name();

  const struct {
    std::string name;
    LocalVpnConfig vpn;
    std::uint16_t isp_port;
    ProxyProtocol expected;
  } cases[] = {
      {"dante via microsocks", socks_vpn(local_socks.port()), isp_socks.port(), ProxyProtocol::socks5},
      {"password SOCKS5 via microsocks", socks_vpn(local_socks.port()), isp_locked.port(), ProxyProtocol::socks5},
      {"tinyproxy via microsocks", socks_vpn(local_socks.port()), isp_http.port(), ProxyProtocol::http},
      {"password SOCKS5 via tinyproxy", http_vpn(local_http.port()), isp_locked.port(), ProxyProtocol::socks5},
      {"tinyproxy via tinyproxy", http_vpn(local_http.port()), isp_http.port(), ProxyProtocol::http},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IspLandingConfig landing = landing_at(c.isp_port);
    // Set for each case, though only one ISP daemon is started with a password: having credentials
    // must not change the answer for the others.
    landing.username = "isp-user";
    landing.password = "isp-pass";
    EXPECT_EQ(detect(landing, c.vpn), c.expected);
  }
}

// An ISP stand-in behind the real local VPN; each connection gets the next script.
TEST(DetectIspProtocol, OddIspAnswers) {
  auto local_socks = tests::ProxyDaemon::microsocks();
  ASSERT_TRUE(local_socks.ready());
  auto answer_with = [](std::string reply) {
    // The reply is captured by value because the script outlives this call. Reading one byte first
    // holds the reply back until a test has arrived.
    return [reply](PeerConnection& c) {
      c.read(1);
      c.write(reply);
      c.hold_until_closed();
    };
  };
  // A refusal of all offered methods still starts with the SOCKS version byte, so it proves
  // SOCKS5. An HTTP error sent in reply to the SOCKS5 test settles HTTP without a second
  // connection. Garbage settles nothing, so both tests are used up; its explicit length of 8 keeps
  // the leading zero byte, which would otherwise end the string.
  const struct {
    std::string name;
    tests::PeerScript script;
    std::optional<ProxyProtocol> expected;  // none: decided by the port
    int connections;
  } cases[] = {
      {"no acceptable method", answer_with("\x05\xff"), ProxyProtocol::socks5, 1},
      {"an HTTP server", answer_with("HTTP/1.1 400 Bad Request\r\n\r\n"), ProxyProtocol::http, 1},
      {"garbage to both tests", answer_with(std::string("\x00garbage", 8)), std::nullopt, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer isp(c.script);
    // The peer's port is known only at run time, so the fallback is computed with the same port
    // rule and not written into the table.
    EXPECT_EQ(detect(landing_at(isp.port()), socks_vpn(local_socks.port())),
              c.expected.value_or(protocol_by_port(isp.port())));
    isp.finish();
    EXPECT_EQ(isp.accepted(), c.connections);
  }
}

TEST(DetectIspProtocol, SecondAttemptSendsTheHttpTest) {
  auto local_socks = tests::ProxyDaemon::microsocks();
  ASSERT_TRUE(local_socks.ready());
  // First connection: reads the SOCKS5 test and says nothing until cut off. Second: the HTTP
  // test, answered with a refusal that still proves HTTP.
  std::atomic<int> seen{0};
  // The counter picks the behaviour by order of connection. Silence on the first one has to end by
  // the client's own time limit, since this side keeps the connection open.
  ScriptedPeer isp([&seen](PeerConnection& c) {
    if (seen++ == 0) {
      c.read(4);
      c.hold_until_closed();
      return;
    }
    std::string request;
    // Read byte by byte up to the blank line, so the answer goes out only after a whole request;
    // an empty read means the client has gone.
    while (request.find("\r\n\r\n") == std::string::npos) {
      std::string more = c.read(1);
      if (more.empty()) return;
      request += more;
    }
    c.write("HTTP/1.1 407 Proxy Authentication Required\r\n\r\n");
    c.hold_until_closed();
  });
  IspLandingConfig landing = landing_at(isp.port());
  landing.username = "alice";
  landing.password = "s3cret";
  EXPECT_EQ(detect(landing, socks_vpn(local_socks.port())), ProxyProtocol::http);
  isp.finish();
  const auto heard = isp.transcripts();
  ASSERT_EQ(heard.size(), 2u);
  // The length is given because the third byte is zero. The four bytes are version 5, two methods,
  // then no authentication and user name with password.
  EXPECT_EQ(heard[0], std::string("\x05\x02\x00\x02", 4));
  EXPECT_EQ(heard[1], http_protocol_test(kLoopbackTarget, "alice", "s3cret"));
}

// Nothing listens on the VPN port, so neither test can be sent and the ISP port alone decides.
// Both VPN protocols must fall back alike, without an error reaching the caller.
TEST(DetectIspProtocol, UnreachableIspFallsBackToThePortRule) {
  const std::uint16_t no_vpn = tests::free_loopback_port();
  for (const auto& [port, expected] :
       {std::pair{std::uint16_t{12323}, ProxyProtocol::http}, std::pair{std::uint16_t{1080}, ProxyProtocol::socks5},
        std::pair{std::uint16_t{3128}, ProxyProtocol::http}}) {
    SCOPED_TRACE(port);
    EXPECT_EQ(detect(landing_at(port), socks_vpn(no_vpn)), expected);
    EXPECT_EQ(detect(landing_at(port), http_vpn(no_vpn)), expected);
  }
  // An ISP that closes at once without answering either test.
  ScriptedPeer closing(tests::closing_peer());
  // With a pass-through the connection goes straight to the landing address, which is why a VPN
  // port of 0 does no harm here.
  const LocalVpnConfig tun{LocalVpnKind::tun_passthrough, ProxyProtocol::http, "127.0.0.1", 0, {}, {}};
  EXPECT_EQ(detect(landing_at(closing.port()), tun), protocol_by_port(closing.port()));
  closing.finish();
  // One connection for each test: the early close of the first must not stop the second from being
  // tried.
  EXPECT_EQ(closing.accepted(), 2);
}

}  // namespace
}  // namespace quillon
